#pragma once
// The temporary files that a file being replaced is written into, beside it:
// ".kelvarin-" and eight random letters and digits and ".tmp". The name is
// hidden and unlike any DOS name (none begins with "."), the file is created
// exclusively, so nothing of the user's is ever taken over, and it is held
// locked while it is written, so that the clean-up at a machine's start
// removes only what no running machine still writes.
#include <sys/types.h>

#include <string>
#include <string_view>

#include "base/unique_fd.hpp"

namespace kelvarin::platform {

struct TemporaryFile {
  base::UniqueFd fd;  // read and write
  std::string name;
};

// A new temporary file in `directory` with the permissions `mode`; on failure
// the descriptor is not valid and `error` holds errno.
TemporaryFile createTemporaryFile(int directory, mode_t mode, int& error);

bool isTemporaryFileName(std::string_view name);

// Removes the temporary files in `directory` that no one holds any more: what
// a run killed while it wrote a file left behind.
void removeStaleTemporaryFiles(int directory);

}  // namespace kelvarin::platform
