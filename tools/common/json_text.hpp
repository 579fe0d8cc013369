#pragma once

// JSON records as the tools write them, through nlohmann/json: members in the
// order they were set (as the records are documented), one compact record on a
// line of its own.
//
// Every string put into a record is valid UTF-8 by construction: names are
// made printable where they are made (pattern_loading), and any other text
// from outside (a file's name, a message) goes in through jsonText. The line
// is written with the library's strict check, so a string that slipped past
// both throws instead of making a line that no reader can parse.

#include <nlohmann/json.hpp>

#include <string>
#include <string_view>

namespace kelvarin::tools {

using Json = nlohmann::ordered_json;

// Text from outside as a JSON string: base::printableText's form (control
// characters and bytes that are not UTF-8 as \xNN).
Json jsonText(std::string_view text);

// The record and its line break.
std::string jsonLine(const Json& record);

}  // namespace kelvarin::tools
