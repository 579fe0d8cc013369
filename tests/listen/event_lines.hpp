#pragma once
// Reading the listener's JSON lines in tests, through nlohmann/json: the value of a
// field as text (a string without its quotes; a number, an object or an array as the
// library writes it, so that 6.000 and 6.0 read alike).
#include <nlohmann/json.hpp>

#include <string>
#include <vector>

namespace kelvarin::testing {

inline std::string field(const std::string& line, const std::string& name) {
  const nlohmann::ordered_json record = nlohmann::ordered_json::parse(line, nullptr, false);
  if (!record.is_object()) return "<not a JSON record: " + line + ">";
  const auto member = record.find(name);
  if (member == record.end()) return "<no " + name + ">";
  return member->is_string() ? member->get<std::string>() : member->dump();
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
