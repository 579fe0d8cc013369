#pragma once
// Writing a whole buffer to a descriptor.
#include <cstdint>
#include <span>
#include <string_view>

namespace kelvarin::base {

// Writes all of the bytes to the descriptor, going on after partial writes and
// signals. False when it cannot; errno says why (ENOSPC for a write that
// stops making progress).
bool writeAll(int fd, std::span<const uint8_t> bytes);
bool writeAll(int fd, std::string_view text);

}  // namespace kelvarin::base
