#pragma once

// listing.lst kept as the program keeps it, for users who read it: a Start entry when
// listening begins, one coincidence entry per occurrence (the time its sound began),
// a Finish entry at the end, with the pattern names as the remarks. Each entry is
// appended on its own (opened, written, synced, closed), so the file is whole
// whenever the listener stops.

#include <ctime>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "event_record.hpp"

namespace kelvarin::listen {

class DetectionLogFile {
 public:
  explicit DetectionLogFile(std::filesystem::path file) : file_(std::move(file)) {}

  // Each returns why the entry could not be written, or nothing.
  std::optional<std::string> start(WallClock::time_point at, const std::vector<std::string>& names);
  std::optional<std::string> coincidence(WallClock::time_point at, std::string_view name);
  std::optional<std::string> finish(WallClock::time_point at);

  const std::filesystem::path& file() const { return file_; }

 private:
  std::optional<std::string> append(const std::string& entry);

  std::filesystem::path file_;
};

// The date and time text of an entry, "hh:mm   dd Mon yyyy", for a local time.
std::string logDateTime(const std::tm& local);

// A pattern's name as the program's remark: its first 15 characters, each printable
// ASCII character as it is and any other byte as '?', so that the log stays code
// page 437 text of the program's line layout.
std::string logRemark(std::string_view name);

}  // namespace kelvarin::listen
