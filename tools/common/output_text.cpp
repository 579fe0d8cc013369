#include "common/output_text.hpp"

#include <cstdio>

#include "base/printable_text.hpp"

namespace kelvarin::tools {

namespace {

std::string hexEscape(const char* format, unsigned char c) {
  char text[8];
  std::snprintf(text, sizeof text, format, c);
  return text;
}

}  // namespace

std::string csvField(std::string_view text) {
  if (text.find_first_of(",\"\r\n") == std::string_view::npos) return std::string(text);
  std::string result = "\"";
  for (const char c : text) {
    if (c == '"') result += '"';
    result += c;
  }
  return result + "\"";
}

std::string jsonString(std::string_view text) {
  std::string result = "\"";
  for (const char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    if (c == '"' || c == '\\') {
      result += '\\';
      result += c;
    } else if (base::isAsciiControl(byte)) {
      result += hexEscape("\\u%04X", byte);
    } else {
      result += c;
    }
  }
  return result + "\"";
}

}  // namespace kelvarin::tools
