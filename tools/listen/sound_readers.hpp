#pragma once

// A reader of the sound of a file or of standard input, as the card records it.

#include <memory>
#include <optional>
#include <string>

#include "listen_input.hpp"

namespace kelvarin::listen {

// `raw`: --raw FORM for standard input. Throws ToolError or AudioFileError, naming
// the input, when it cannot be read as sound.
std::unique_ptr<SoundReader> openSoundReader(const InputChoice& input,
                                             const std::optional<std::string>& raw);

}  // namespace kelvarin::listen
