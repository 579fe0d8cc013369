#pragma once
// Reading the listener's JSON lines in tests: the value of a field as written (a
// string without its quotes, a number, an object or array as it stands).
#include <string>
#include <vector>

namespace kelvarin::testing {

inline std::string field(const std::string& line, const std::string& name) {
  const std::string key = "\"" + name + "\":";
  const size_t at = line.find(key);
  if (at == std::string::npos) return "<no " + name + ">";
  size_t from = at + key.size();
  if (line[from] == '"') {
    std::string text;
    for (size_t i = from + 1; i < line.size() && line[i] != '"'; ++i) {
      if (line[i] == '\\') ++i;
      text += line[i];
    }
    return text;
  }
  int depth = 0;
  size_t to = from;
  for (; to < line.size(); ++to) {
    const char c = line[to];
    if (c == '{' || c == '[') ++depth;
    if (c == '}' || c == ']') {
      if (depth == 0) break;
      --depth;
    }
    if (c == ',' && depth == 0) break;
  }
  return line.substr(from, to - from);
}

inline std::string kindOf(const std::string& line) {
  return field(line, "event");
}

// The lines of one kind.
inline std::vector<std::string> ofKind(const std::vector<std::string>& lines,
                                       const std::string& kind) {
  std::vector<std::string> found;
  for (const std::string& line : lines)
    if (kindOf(line) == kind) found.push_back(line);
  return found;
}

}  // namespace kelvarin::testing
