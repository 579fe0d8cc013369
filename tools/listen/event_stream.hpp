#pragma once

// Where the events go as JSON lines: standard output, flushed at every line, or a file
// that each line is appended to and synced to disk, so that a crash or a power cut
// loses no line that was finished. Any thread may write; lines never interleave.

#include <filesystem>
#include <mutex>
#include <optional>
#include <string>

namespace kelvarin::listen {

class EventStream {
 public:
  // Standard output.
  EventStream();
  // Appended to `file`, created if missing. Throws ToolError when it cannot be opened.
  explicit EventStream(std::filesystem::path file);
  ~EventStream();
  EventStream(const EventStream&) = delete;
  EventStream& operator=(const EventStream&) = delete;

  // One line (without its line end) in one write. False when it could not be written
  // (a full disk, standard output closed); the reason is in failure().
  bool write(const std::string& line);
  // A file is opened again by its name (after the log rotation moved it away). Throws
  // ToolError and keeps the old one when it cannot be.
  void reopen();

  std::optional<std::string> failure() const;
  // Standard output's reader has gone away: no line can be written there any more.
  bool closedForGood() const;

 private:
  mutable std::mutex mutex_;
  std::optional<std::filesystem::path> file_;
  int fd_ = 1;
  std::optional<std::string> failure_;
  bool closedForGood_ = false;
};

}  // namespace kelvarin::listen
