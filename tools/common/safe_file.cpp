#include "common/safe_file.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>

#include "base/file_replacement.hpp"
#include "base/temporary_files.hpp"
#include "base/unique_fd.hpp"
#include "common/command_line.hpp"

namespace kelvarin::tools {

namespace {

std::string existsText(const std::string& shown) {
  return shown + " exists; --force replaces it";
}

// The tools' words for a replacement that failed.
ToolError replacementFailure(const base::FileReplacementError& error, const std::string& shown,
                             bool replace) {
  using Step = base::FileReplacementError::Step;
  switch (error.step()) {
    case Step::TargetAppeared:  // since the check before the write
      return ToolError(existsText(shown));
    case Step::SyncDirectory:
      return ToolError(shown + " is written, but " + error.what());
    case Step::CreateTemporary:
      return ToolError("cannot write " + shown + ": " + error.what());
    default:
      return ToolError("cannot write " + shown + ": " + error.what() + "; " +
                       (replace ? "any file that was there is kept" : "nothing was written"));
  }
}

}  // namespace

void writeFileSafely(const std::filesystem::path& target, std::span<const uint8_t> bytes,
                     bool replace) {
  const std::string shown = "'" + target.string() + "'";
  const std::filesystem::path directoryPath =
      target.has_parent_path() ? target.parent_path() : std::filesystem::path(".");
  const std::string name = target.filename().string();
  if (name.empty() || name == "." || name == "..") {
    throw ToolError(shown + " is not a file name");
  }
  base::UniqueFd directory(::open(directoryPath.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!directory.valid()) {
    throw ToolError("cannot write " + shown + ": its directory cannot be opened (" +
                    std::strerror(errno) + ")");
  }
  struct stat existing {};
  if (::fstatat(directory.get(), name.c_str(), &existing, AT_SYMLINK_NOFOLLOW) == 0) {
    if (!replace) throw ToolError(existsText(shown));
    if (S_ISDIR(existing.st_mode)) throw ToolError(shown + " is a directory");
    if (S_ISREG(existing.st_mode) &&
        ::faccessat(directory.get(), name.c_str(), W_OK, AT_EACCESS) != 0) {
      throw ToolError(shown + " is write-protected and stays as it is");
    }
  }
  base::removeStaleTemporaryFiles(directory.get());
  try {
    base::FileReplacement file(std::move(directory), name, 0666);
    file.write(bytes);
    file.commit(replace ? base::FileReplacement::Existing::Replace
                        : base::FileReplacement::Existing::Keep);
  } catch (const base::FileReplacementError& error) {
    throw replacementFailure(error, shown, replace);
  }
}

}  // namespace kelvarin::tools
