#pragma once
// Reading the listener's JSON lines in tests: the value of a field as written (a
// string without its quotes, a number, an object or array as it stands).
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "support/process.hpp"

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
