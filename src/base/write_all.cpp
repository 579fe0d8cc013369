/*
 * Loops over write until the whole buffer is out, dropping what was written from the front each
 * time.
 */
#include "base/write_all.hpp"

#include <unistd.h>

#include <cerrno>

namespace kelvarin::base {

bool writeAll(int fd, std::span<const uint8_t> bytes) {
  while (!bytes.empty()) {
    const ssize_t written = ::write(fd, bytes.data(), bytes.size());
    if (written < 0 && errno == EINTR) continue;
    // A return of 0 sets no errno, so the caller is given one here.
    if (written == 0) errno = ENOSPC;
    if (written <= 0) return false;
    bytes = bytes.subspan(static_cast<size_t>(written));
  }
  return true;
}

bool writeAll(int fd, std::string_view text) {
  return writeAll(fd, std::span(reinterpret_cast<const uint8_t*>(text.data()), text.size()));
}

}  // namespace kelvarin::base
