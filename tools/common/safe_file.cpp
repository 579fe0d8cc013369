/*
 * Writes a file by way of a temporary one in the same directory. The order matters: the data is
 * written, synced and closed before the rename gives it the target's name, and the directory is
 * synced last so that the rename itself lasts. Up to the rename the target is only examined, and a
 * failure removes the temporary file.
 */
#include "common/safe_file.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <random>
#include <string>

#include "common/command_line.hpp"

namespace kelvarin::tools {

namespace {

std::string reason(int error) {
  return std::strerror(error);
}

// Closes the descriptor when it goes out of scope.
class Descriptor {
 public:
  explicit Descriptor(int fd) : fd_(fd) {}
  ~Descriptor() {
    if (fd_ >= 0) ::close(fd_);
  }
  Descriptor(const Descriptor&) = delete;
  Descriptor& operator=(const Descriptor&) = delete;
  int get() const { return fd_; }
  // Closes now, reporting the error that close itself may give (a delayed write).
  int close() {
    const int result = ::close(fd_);
    // Forgotten even when close fails, so the destructor does not close the same number again,
    // which might by then belong to another file.
    fd_ = -1;
    return result;
  }

 private:
  int fd_;
};

}  // namespace

bool writeAll(int fd, std::span<const uint8_t> bytes) {
  while (!bytes.empty()) {
    const ssize_t written = ::write(fd, bytes.data(), bytes.size());
    if (written < 0 && errno == EINTR) continue;
    // A write of nothing sets no errno, so one is supplied for the caller's message; trying again
    // could loop forever.
    if (written == 0) errno = ENOSPC;
    if (written <= 0) return false;
    bytes = bytes.subspan(static_cast<size_t>(written));
  }
  return true;
}

bool writeAll(int fd, std::string_view text) {
  return writeAll(fd, std::span(reinterpret_cast<const uint8_t*>(text.data()), text.size()));
}

void writeFileSafely(const std::filesystem::path& target, std::span<const uint8_t> bytes,
                     bool replace) {
  const std::string shown = "'" + target.string() + "'";
  // A bare "out.csv" has an empty parent path, which cannot be opened, so "." stands in.
  const std::filesystem::path directoryPath =
      target.has_parent_path() ? target.parent_path() : std::filesystem::path(".");
  const std::string name = target.filename().string();
  if (name.empty() || name == "." || name == "..") {
    throw ToolError(shown + " is not a file name");
  }
  // Later steps work relative to this descriptor, so they stay in the same directory even if its
  // path is renamed meanwhile.
  const Descriptor directory(::open(directoryPath.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (directory.get() < 0) {
    throw ToolError("cannot write " + shown + ": its directory cannot be opened (" + reason(errno) +
                    ")");
  }
  struct stat existing {};
  // Links are not followed: a symbolic link counts as existing, and with replace the rename
  // replaces the link itself, not the file it points to.
  if (::fstatat(directory.get(), name.c_str(), &existing, AT_SYMLINK_NOFOLLOW) == 0) {
    if (!replace) throw ToolError(shown + " exists; --force replaces it");
    if (S_ISDIR(existing.st_mode)) throw ToolError(shown + " is a directory");
    // Renaming needs write permission on the directory only, so a read-only file would be replaced
    // without this check.
    if (S_ISREG(existing.st_mode) &&
        ::faccessat(directory.get(), name.c_str(), W_OK, AT_EACCESS) != 0) {
      throw ToolError(shown + " is write-protected and stays as it is");
    }
  }

  std::random_device random;
  std::string temporary;
  int fd = -1;
  for (int attempt = 0; attempt < 100 && fd < 0; ++attempt) {
    char suffix[16];
    std::snprintf(suffix, sizeof suffix, "%08x", static_cast<unsigned>(random()));
    temporary = "." + name + "." + suffix + ".tmp";
    // O_EXCL makes a name already taken fail with EEXIST, and only that error is worth another
    // random suffix. Mode 0666 leaves the permissions to the umask.
    fd = ::openat(directory.get(), temporary.c_str(),
                  O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
    if (fd < 0 && errno != EEXIST) break;
  }
  if (fd < 0) {
    throw ToolError("cannot write " + shown + ": no temporary file can be made beside it (" +
                    reason(errno) + ")");
  }
  Descriptor file(fd);
  // The error comes in as an argument, so errno is read before unlinkat can change it.
  auto fail = [&](const std::string& what, int error) {
    ::unlinkat(directory.get(), temporary.c_str(), 0);
    throw ToolError("cannot write " + shown + ": " + what + " (" + reason(error) + "); " +
                    (replace ? "any file that was there is kept" : "nothing was written"));
  };
  if (!writeAll(file.get(), bytes)) fail("writing failed", errno);
  if (::fsync(file.get()) != 0) fail("syncing failed", errno);
  if (file.close() != 0) fail("closing failed", errno);
  // A plain rename replaces silently. Without replace, RENAME_NOREPLACE makes the check and the
  // rename one step.
  if (replace) {
    if (::renameat(directory.get(), temporary.c_str(), directory.get(), name.c_str()) != 0) {
      fail("renaming failed", errno);
    }
  } else if (::renameat2(directory.get(), temporary.c_str(), directory.get(), name.c_str(),
                         RENAME_NOREPLACE) != 0) {
    // A file of that name may have appeared since the check above.
    if (errno == EEXIST) {
      ::unlinkat(directory.get(), temporary.c_str(), 0);
      throw ToolError(shown + " exists; --force replaces it");
    }
    fail("renaming failed", errno);
  }
  // The new file is already in place here, so a failure is reported but nothing is undone.
  if (::fsync(directory.get()) != 0) {
    throw ToolError(shown + " is written, but its directory could not be synced (" + reason(errno) +
                    ")");
  }
}

}  // namespace kelvarin::tools
