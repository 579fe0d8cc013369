#pragma once

// Text from outside (file names, pattern names) made safe for where it goes.

#include <string>
#include <string_view>

namespace kelvarin::tools {

// Control bytes and DEL as \xNN, so that a message or a table never sends a terminal
// anything but text.
std::string printable(std::string_view text);

// One CSV field: as it is, or in double quotes (doubled inside) when it holds a comma,
// a quote or a line break.
std::string csvField(std::string_view text);

// A JSON string literal, quotes included; control bytes as \u00NN.
std::string jsonString(std::string_view text);

}  // namespace kelvarin::tools
