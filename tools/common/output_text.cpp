/*
 * Quotes a CSV field only where it must: a"b becomes "a""b", while plain text passes unchanged.
 */
#include "common/output_text.hpp"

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

}  // namespace kelvarin::tools
