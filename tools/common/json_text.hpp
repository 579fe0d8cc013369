#pragma once

// JSON records as the tools write them, through nlohmann/json: members in the
// order they were set (as the records are documented), one compact record on a
// line of its own.
//
// The scanner's strings are valid UTF-8 by construction: names are made
// printable where they are made (pattern_loading), and any other text from
// outside (a file's name) goes in through jsonText. The listener's events take
// text as it comes (an input's name, a message); the line makes any of it valid.

#include <nlohmann/json.hpp>

#include <string>
#include <string_view>

namespace kelvarin::tools {

using Json = nlohmann::ordered_json;

// Text from outside as a JSON string: base::printableText's form (control
// characters and bytes that are not UTF-8 as \xNN).
Json jsonText(std::string_view text);

// The record as one line, without its line break: valid UTF-8 whatever its texts
// held (bytes that are not UTF-8 become U+FFFD), control characters escaped.
std::string jsonLine(const Json& record);

}  // namespace kelvarin::tools
