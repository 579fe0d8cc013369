/*
 * Creates locked files under random names in a directory and removes those whose lock has gone.
 * createTemporaryFile draws names until one is new, then takes an flock on the descriptor it
 * returns. removeStaleTemporaryFiles picks out names of the same shape with isTemporaryFileName
 * and tries for that lock without waiting. The lock belongs to the open file, so it ends when its
 * last descriptor is closed, at the latest with the process.
 */
#include "base/temporary_files.hpp"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <random>

#include "base/directory_entries.hpp"

namespace kelvarin::base {

namespace {

constexpr std::string_view PREFIX = ".kelvarin-";
constexpr std::string_view SUFFIX = ".tmp";
constexpr size_t RANDOM_CHARACTERS = 8;
constexpr std::string_view ALPHABET = "0123456789abcdefghijklmnopqrstuvwxyz";
// Names already taken are tried again with new random characters; this many
// collisions in a row mean something else is wrong.
constexpr int ATTEMPTS = 64;

std::string randomName() {
  thread_local std::mt19937_64 generator{std::random_device{}()};
  std::uniform_int_distribution<size_t> pick(0, ALPHABET.size() - 1);
  std::string name(PREFIX);
  for (size_t i = 0; i < RANDOM_CHARACTERS; ++i) name += ALPHABET[pick(generator)];
  name += SUFFIX;
  return name;
}

}  // namespace

TemporaryFile createTemporaryFile(int directory, mode_t mode, int& error) {
  for (int attempt = 0; attempt < ATTEMPTS; ++attempt) {
    TemporaryFile file{UniqueFd(), randomName()};
    // O_EXCL makes a name that exists fail with EEXIST, even a symbolic link; only that error
    // earns another name.
    const int fd = ::openat(directory, file.name.c_str(),
                            O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode);
    if (fd < 0) {
      if (errno == EEXIST) continue;
      error = errno;
      return {};
    }
    file.fd = UniqueFd(fd);
    ::flock(fd, LOCK_EX);  // see removeStaleTemporaryFiles
    error = 0;
    return file;
  }
  error = EEXIST;
  return {};
}

bool isTemporaryFileName(std::string_view name) {
  // 10 + 8 + 4 = 22 characters; with the length settled, prefix and suffix cannot overlap.
  if (name.size() != PREFIX.size() + RANDOM_CHARACTERS + SUFFIX.size()) return false;
  if (!name.starts_with(PREFIX) || !name.ends_with(SUFFIX)) return false;
  const std::string_view random = name.substr(PREFIX.size(), RANDOM_CHARACTERS);
  return std::ranges::all_of(random,
                             [](char c) { return ALPHABET.find(c) != std::string_view::npos; });
}

void removeStaleTemporaryFiles(int directory) {
  for (const std::string& name : directoryEntries(directory)) {
    if (!isTemporaryFileName(name)) continue;
    // O_NONBLOCK keeps the open from waiting on a FIFO of such a name, which S_ISREG then passes
    // over.
    UniqueFd fd(::openat(directory, name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
    struct stat st {};
    if (!fd.valid() || ::fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode)) continue;
    // A process that is writing the file holds its lock; only a dead one's is free.
    if (::flock(fd.get(), LOCK_EX | LOCK_NB) == 0) ::unlinkat(directory, name.c_str(), 0);
  }
}

}  // namespace kelvarin::base
