#pragma once

// Text from outside (file names, pattern names) made safe for where it goes.

#include <string>
#include <string_view>

namespace kelvarin::tools {

// Messages and tables print text from outside through base::printableText
// (base/printable_text.hpp), so that they never send a terminal anything but text.
// One CSV field: as it is, or in double quotes (doubled inside) when it holds a comma,
// a quote or a line break.
std::string csvField(std::string_view text);

}  // namespace kelvarin::tools
