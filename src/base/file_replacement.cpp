#include "base/file_replacement.hpp"

#include <fcntl.h>
#include <stdio.h>  // renameat2
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <utility>

#include "base/temporary_files.hpp"
#include "base/write_all.hpp"

namespace kelvarin::base {

namespace {

using Step = FileReplacementError::Step;

std::string describe(Step step, int errorNumber) {
  const std::string reason = std::string(" (") + std::strerror(errorNumber) + ")";
  switch (step) {
    case Step::CreateTemporary:
      return "no temporary file can be made beside it" + reason;
    case Step::Write:
      return "writing failed" + reason;
    case Step::Sync:
      return "syncing failed" + reason;
    case Step::Close:
      return "closing failed" + reason;
    case Step::Rename:
      return "renaming failed" + reason;
    case Step::TargetAppeared:
      return "a file of its name has appeared";
    case Step::SyncDirectory:
      return "its directory could not be synced" + reason;
  }
  return "failed" + reason;
}

}  // namespace

FileReplacementError::FileReplacementError(Step step, int errorNumber)
    : std::runtime_error(describe(step, errorNumber)), step_(step), errorNumber_(errorNumber) {}

FileReplacement::FileReplacement(UniqueFd directory, std::string target, mode_t mode)
    : directory_(std::move(directory)), target_(std::move(target)) {
  int error = 0;
  TemporaryFile temporary = createTemporaryFile(directory_.get(), mode, error);
  if (!temporary.fd.valid()) throw FileReplacementError(Step::CreateTemporary, error);
  file_ = std::move(temporary.fd);
  temporary_ = std::move(temporary.name);
  pending_ = true;
}

FileReplacement::~FileReplacement() {
  discard();
}

FileReplacement::FileReplacement(FileReplacement&& other) noexcept
    : directory_(std::move(other.directory_)),
      file_(std::move(other.file_)),
      temporary_(std::move(other.temporary_)),
      target_(std::move(other.target_)),
      pending_(std::exchange(other.pending_, false)) {}

FileReplacement& FileReplacement::operator=(FileReplacement&& other) noexcept {
  if (this != &other) {
    discard();
    directory_ = std::move(other.directory_);
    file_ = std::move(other.file_);
    temporary_ = std::move(other.temporary_);
    target_ = std::move(other.target_);
    pending_ = std::exchange(other.pending_, false);
  }
  return *this;
}

int FileReplacement::defaultSync(int fd) {
  return ::fsync(fd);
}

void FileReplacement::discard() {
  if (std::exchange(pending_, false)) ::unlinkat(directory_.get(), temporary_.c_str(), 0);
  file_.reset();
}

void FileReplacement::fail(Step step, int errorNumber) {
  discard();
  throw FileReplacementError(step, errorNumber);
}

void FileReplacement::write(std::span<const uint8_t> bytes) {
  if (!writeAll(file_.get(), bytes)) fail(Step::Write, errno);
}

void FileReplacement::commit(Existing existing, const SyncFunction& sync) {
  // The temporary file's lock goes with its last descriptor. A copy holds it
  // until the file has its final name, so that a clean-up in the directory
  // never takes a file between its close and its rename for a dead process's.
  const UniqueFd lockHolder(::fcntl(file_.get(), F_DUPFD_CLOEXEC, 0));
  if (sync(file_.get()) != 0) fail(Step::Sync, errno);
  // A late write error shows at the close on some file systems.
  if (!file_.close()) fail(Step::Close, errno);
  const int directory = directory_.get();
  if (existing == Existing::Replace) {
    if (::renameat(directory, temporary_.c_str(), directory, target_.c_str()) != 0)
      fail(Step::Rename, errno);
  } else if (::renameat2(directory, temporary_.c_str(), directory, target_.c_str(),
                         RENAME_NOREPLACE) != 0) {
    fail(errno == EEXIST ? Step::TargetAppeared : Step::Rename, errno);
  }
  pending_ = false;
  // The new file is in place; without the directory's sync it might not be
  // after a power cut, which the caller should know.
  if (sync(directory) != 0) throw FileReplacementError(Step::SyncDirectory, errno);
}

}  // namespace kelvarin::base
