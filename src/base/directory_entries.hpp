#pragma once
// The names in a directory that is open.
#include <string>
#include <vector>

namespace kelvarin::base {

// The names in `directory`, without "." and ".."; none when it cannot be read.
std::vector<std::string> directoryEntries(int directory);

}  // namespace kelvarin::base
