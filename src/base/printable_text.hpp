#pragma once
// Text from outside (a file name, a line of a key script, an option's value)
// as a message quotes it, with nothing in it that could act on the terminal:
// printable ASCII and whole UTF-8 characters stay as they are; control
// characters (C0, DEL and C1) and bytes that are not part of a UTF-8
// character are written as \xNN. A text already made printable comes back as
// it is, so a message can be made safe once more where it is printed.
#include <cstdint>
#include <string>
#include <string_view>

namespace kelvarin::base {

std::string printableText(std::string_view text);

// The same between single quotes, as the messages name files and devices.
std::string quotedText(std::string_view text);

// The ASCII control characters, C0 and DEL: what no output format passes on
// as it is (the C1 controls are two bytes in UTF-8, printableText's own care).
constexpr bool isAsciiControl(uint8_t byte) {
  return byte < 0x20 || byte == 0x7F;
}

// Printable ASCII, blank to '~': what a key of a US keyboard types and what
// code page 437 and UTF-8 show alike.
constexpr bool isPrintableAscii(uint8_t byte) {
  return byte < 0x80 && !isAsciiControl(byte);
}

}  // namespace kelvarin::base
