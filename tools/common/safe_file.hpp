#pragma once

#include <cstdint>
#include <filesystem>
#include <span>

namespace kelvarin::tools {

// Writes bytes as the file `target` so that it is either the whole new file or, after
// any failure, as it was: a temporary file with a unique name is created exclusively
// beside the target, written, synced, renamed over the target, and the directory
// synced. An existing target is replaced only when `replace` is set, and never a
// write-protected one. Throws ToolError, with the reason, after removing the
// temporary file.
void writeFileSafely(const std::filesystem::path& target, std::span<const uint8_t> bytes,
                     bool replace);

}  // namespace kelvarin::tools
