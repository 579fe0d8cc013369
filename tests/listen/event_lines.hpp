#pragma once
// Reading the listener's JSON lines in tests, through nlohmann/json: the value of a
// field as text (a string without its quotes; a number, an object or an array as the
// library writes it, so that 6.000 and 6.0 read alike).
#include <nlohmann/json.hpp>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "support/process.hpp"

namespace kelvarin::testing {

inline std::vector<std::string> splitLines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

inline std::string field(const std::string& line, const std::string& name) {
  const nlohmann::ordered_json record = nlohmann::ordered_json::parse(line, nullptr, false);
  if (!record.is_object()) return "<not a JSON record: " + line + ">";
  const auto member = record.find(name);
  if (member == record.end()) return "<no " + name + ">";
  return member->is_string() ? member->get<std::string>() : member->dump();
}

// A number of seconds as kelvarin-scan writes it, three decimals, whatever the JSON's
// own shortest form ("6.0", "6.5", "-0.25"), so that the two tools' lines compare.
inline std::string secondsField(const std::string& line, const std::string& name) {
  char text[32];
  std::snprintf(text, sizeof text, "%.3f", std::stod(field(line, name)));
  return text;
}

// What Debian's Python says about a file of JSON lines: nothing when every line is
// whole (the last one ended too), UTF-8, and a JSON object; else a line for each
// that is not.
inline std::string jsonLineProblems(const std::filesystem::path& file) {
  const char* script =
      "import json, sys\n"
      "data = open(sys.argv[1], 'rb').read()\n"
      "if data and not data.endswith(b'\\n'): print('the last line is not whole')\n"
      "for number, raw in enumerate(data.split(b'\\n')[:-1], 1):\n"
      "    try:\n"
      "        assert isinstance(json.loads(raw.decode('utf-8')), dict), 'not an object'\n"
      "    except Exception as error:\n"
      "        print(number, repr(error), raw[:120])\n";
  const ProcessResult checked = runProcess({"/usr/bin/python3", "-c", script, file.string()});
  return checked.out + checked.err + (checked.status == 0 ? "" : "python3 failed");
}

// The same for lines in a text.
inline std::string jsonLineProblemsIn(const std::string& text, const std::filesystem::path& file) {
  std::ofstream(file, std::ios::binary) << text;
  return jsonLineProblems(file);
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
