#pragma once

#include <cstdint>
#include <filesystem>
#include <span>

namespace kelvarin::tools {

// Writes bytes as the file `target` so that it is either the whole new file or, after
// any failure, as it was (base/file_replacement.hpp: a temporary file beside the
// target, synced, renamed over it, the directory synced). An existing target is
// replaced only when `replace` is set, and never a write-protected one. Temporary
// files that a killed run left in the directory are removed first. Throws ToolError,
// with the reason, after removing the temporary file.
void writeFileSafely(const std::filesystem::path& target, std::span<const uint8_t> bytes,
                     bool replace);

}  // namespace kelvarin::tools
