#include "base/printable_text.hpp"

#include <array>
#include <cstdint>

namespace kelvarin::base {

namespace {

// The length of the well-formed UTF-8 character at the start of `text`
// (RFC 3629: no overlong forms, no surrogates, nothing above U+10FFFF), or 0.
size_t utf8Length(std::string_view text) {
  const auto byte = [&](size_t i) { return static_cast<uint8_t>(text[i]); };
  const uint8_t lead = byte(0);
  size_t length = 0;
  uint8_t low = 0x80, high = 0xBF;  // the range of the second byte
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3;
    if (lead == 0xE0) low = 0xA0;
    if (lead == 0xED) high = 0x9F;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4;
    if (lead == 0xF0) low = 0x90;
    if (lead == 0xF4) high = 0x8F;
  } else {
    return 0;
  }
  if (text.size() < length || byte(1) < low || byte(1) > high) return 0;
  for (size_t i = 2; i < length; ++i)
    if (byte(i) < 0x80 || byte(i) > 0xBF) return 0;
  return length;
}

void appendEscaped(std::string& out, uint8_t b) {
  constexpr std::array<char, 16> HEX{'0', '1', '2', '3', '4', '5', '6', '7',
                                     '8', '9', 'a', 'b', 'c', 'd', 'e', 'f'};
  out += "\\x";
  out += HEX[b >> 4];
  out += HEX[b & 0x0F];
}

}  // namespace

std::string printableText(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  while (!text.empty()) {
    const auto lead = static_cast<uint8_t>(text.front());
    if (isPrintableAscii(lead)) {
      out += text.front();
      text.remove_prefix(1);
    } else if (const size_t length = utf8Length(text);
               length > 0 && !(lead == 0xC2 && static_cast<uint8_t>(text[1]) < 0xA0)) {
      out += text.substr(0, length);  // U+00A0 and above; U+0080..U+009F are the C1 controls
      text.remove_prefix(length);
    } else {
      appendEscaped(out, lead);
      text.remove_prefix(1);
    }
  }
  return out;
}

std::string quotedText(std::string_view text) {
  std::string out(1, '\'');
  out += printableText(text);
  out += '\'';
  return out;
}

}  // namespace kelvarin::base
