/*
 * Appends lines to standard output or to a named file, under one mutex that also guards the
 * descriptor and the last failure. Whether file_ is set decides the mode: only a file is synced,
 * reopened and closed here.
 */
#include "event_stream.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "base/write_all.hpp"
#include "common/command_line.hpp"

namespace kelvarin::listen {

namespace {

int openForAppending(const std::filesystem::path& file) {
  const int fd = ::open(file.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
  if (fd < 0) {
    throw tools::ToolError("cannot open the events file '" + file.string() +
                           "': " + std::strerror(errno));
  }
  return fd;
}

}  // namespace

EventStream::EventStream() = default;

EventStream::EventStream(std::filesystem::path file)
    : file_(std::move(file)), fd_(openForAppending(*file_)) {}

EventStream::~EventStream() {
  if (file_) ::close(fd_);
}

bool EventStream::write(const std::string& line) {
  const std::lock_guard lock(mutex_);
  if (closedForGood_) return false;
  const std::string text = line + "\n";
  if (!base::writeAll(fd_, text)) {
    failure_ = std::strerror(errno);
    // EPIPE on standard output is permanent, so later writes return false at once; other errors
    // leave the next line free to try again.
    if (!file_ && errno == EPIPE) closedForGood_ = true;
    return false;
  }
  if (file_ && ::fsync(fd_) != 0) {
    failure_ = std::string("syncing failed: ") + std::strerror(errno);
    return false;
  }
  return true;
}

void EventStream::reopen() {
  if (!file_) return;
  // Opened before the old descriptor is closed, so a throw leaves the stream writing where it was,
  // and writers are locked out only for the swap.
  const int fd = openForAppending(*file_);
  const std::lock_guard lock(mutex_);
  ::close(fd_);
  fd_ = fd;
}

std::optional<std::string> EventStream::failure() const {
  const std::lock_guard lock(mutex_);
  return failure_;
}

bool EventStream::closedForGood() const {
  const std::lock_guard lock(mutex_);
  return closedForGood_;
}

}  // namespace kelvarin::listen
