#pragma once

#include <cstdint>
#include <filesystem>
#include <span>
#include <string_view>

namespace kelvarin::tools {

// Writes bytes as the file `target` so that it is either the whole new file or, after
// any failure, as it was: a temporary file with a unique name is created exclusively
// beside the target, written, synced, renamed over the target, and the directory
// synced. An existing target is replaced only when `replace` is set, and never a
// write-protected one. Throws ToolError, with the reason, after removing the
// temporary file.
void writeFileSafely(const std::filesystem::path& target, std::span<const uint8_t> bytes,
                     bool replace);

// Writes all of bytes to the descriptor, going on after partial writes and signals.
// False when it cannot; errno says why.
bool writeAll(int fd, std::span<const uint8_t> bytes);
bool writeAll(int fd, std::string_view text);

}  // namespace kelvarin::tools
