#include "common/output_text.hpp"

#include "common/json_text.hpp"

namespace kelvarin::tools {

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
  return jsonText(text).dump();
}

}  // namespace kelvarin::tools
