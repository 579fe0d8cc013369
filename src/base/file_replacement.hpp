#pragma once
// A file replaced so that it is, at every moment and after a power cut, either
// the old file or the whole new one: the new file is written into a temporary
// file beside its target (temporary_files.hpp: a hidden name, created
// exclusively, locked until it has its final name), synced, closed, renamed to
// the target's name, and the directory synced. Anything short of that removes
// the temporary file and leaves the target as it was. (It needs room for both
// at once.) The DOS layer's created files and the tools' output files are
// written through it.
#include <sys/types.h>

#include <cstdint>
#include <functional>
#include <span>
#include <stdexcept>
#include <string>

#include "base/unique_fd.hpp"

namespace kelvarin::base {

class FileReplacementError : public std::runtime_error {
 public:
  enum class Step : uint8_t {
    CreateTemporary,  // no temporary file could be made beside the target
    Write,
    Sync,
    Close,
    Rename,
    TargetAppeared,  // a file of the target's name appeared where none was to be replaced
    SyncDirectory,   // the new file is in place, but its directory could not be synced
  };

  FileReplacementError(Step step, int errorNumber);
  Step step() const { return step_; }
  int errorNumber() const { return errorNumber_; }

 private:
  Step step_;
  int errorNumber_;
};

class FileReplacement {
 public:
  // Whether the target is replaced when it exists, or the file is put in place
  // only where there is none (checked in the same step as the rename).
  enum class Existing : uint8_t { Replace, Keep };
  // How written data are made to last: fsync, unless a caller watches the
  // syncs or makes one fail. Given a descriptor; 0 when done, else errno is set.
  using SyncFunction = std::function<int(int fd)>;

  // Creates the temporary file in `directory`, beside `target` (a name in it),
  // with the permissions `mode` less the umask. Throws FileReplacementError
  // (CreateTemporary).
  FileReplacement(UniqueFd directory, std::string target, mode_t mode);
  // What was not committed is discarded.
  ~FileReplacement();
  FileReplacement(FileReplacement&& other) noexcept;
  FileReplacement& operator=(FileReplacement&& other) noexcept;
  FileReplacement(const FileReplacement&) = delete;
  FileReplacement& operator=(const FileReplacement&) = delete;

  // The temporary file, open for reading and writing, until the commit.
  int fd() const { return file_.get(); }
  const std::string& temporaryName() const { return temporary_; }

  // All of `bytes` into the temporary file. Throws FileReplacementError (Write)
  // after discarding it.
  void write(std::span<const uint8_t> bytes);

  // Puts the new file in place: synced, closed, renamed to the target's name,
  // the directory synced. Throws FileReplacementError; for every step but
  // SyncDirectory the temporary file is gone and the target as it was.
  void commit(Existing existing, const SyncFunction& sync = defaultSync);

  // Removes the temporary file; the target stays as it was.
  void discard();

 private:
  static int defaultSync(int fd);
  [[noreturn]] void fail(FileReplacementError::Step step, int errorNumber);

  UniqueFd directory_;
  UniqueFd file_;
  std::string temporary_;
  std::string target_;
  bool pending_ = false;  // the temporary file exists and is not yet in place
};

}  // namespace kelvarin::base
