#pragma once
// The temporary files that a file being replaced is written into, beside it:
// ".kelvarin-" and eight random letters and digits and ".tmp". The name is
// hidden and unlike any DOS name (none begins with "."), the file is created
// exclusively, so nothing of the user's is ever taken over, and it is held
// locked until it has its final name, so that a clean-up removes only what no
// running process still writes.
#include <sys/types.h>

#include <string>
#include <string_view>

#include "base/unique_fd.hpp"

namespace kelvarin::base {

struct TemporaryFile {
  UniqueFd fd;  // read and write
  std::string name;
};

// A new temporary file in `directory` with the permissions `mode`; on failure
// the descriptor is not valid and `error` holds errno.
TemporaryFile createTemporaryFile(int directory, mode_t mode, int& error);

bool isTemporaryFileName(std::string_view name);

// Removes the temporary files in `directory` that no one holds any more: what
// a process killed while it wrote a file left behind.
void removeStaleTemporaryFiles(int directory);

}  // namespace kelvarin::base
