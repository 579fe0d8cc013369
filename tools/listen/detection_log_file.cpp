/*
 * Appends start, coincidence and finish entries to a text log. Each entry is built whole, then
 * written by append, which opens, syncs and closes the file every time, so no descriptor is held
 * between entries. Each call returns nothing on success, or the reason it failed.
 */
#include "detection_log_file.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "base/detection_log_format.hpp"
#include "base/log_date_time.hpp"
#include "base/printable_text.hpp"
#include "base/write_all.hpp"

namespace kelvarin::listen {

namespace {

std::tm localTime(WallClock::time_point at) {
  const std::time_t seconds = WallClock::to_time_t(at);
  std::tm local{};
  localtime_r(&seconds, &local);
  return local;
}

std::string remarkPart(std::string_view name) {
  const std::string remark = logRemark(name);
  // An empty name adds no gap either, so the entry ends at its date.
  return remark.empty() ? std::string() : std::string(LOG_REMARK_GAP) + remark;
}

}  // namespace

std::string logDateTime(const std::tm& local) {
  // tm_mon counts from 0 and tm_year from 1900, so 11 and 99 become 12 and 1999.
  return base::logDateTimeText(
      {static_cast<uint8_t>(local.tm_hour), static_cast<uint8_t>(local.tm_min),
       static_cast<uint8_t>(local.tm_mday), static_cast<uint8_t>(local.tm_mon + 1),
       static_cast<uint16_t>(local.tm_year + 1900)});
}

std::string logRemark(std::string_view name) {
  std::string remark;
  // Cut by bytes before replacing, so a two-byte UTF-8 letter uses two places and becomes two
  // question marks.
  for (const char c : name.substr(0, REMARK_CAPACITY)) {
    remark += base::isPrintableAscii(static_cast<uint8_t>(c)) ? c : '?';
  }
  return remark;
}

std::optional<std::string> DetectionLogFile::start(WallClock::time_point at,
                                                   const std::vector<std::string>& names) {
  std::string entry = std::string(LOG_START_LEAD) + logDateTime(localTime(at));
  for (const std::string& name : names) entry += remarkPart(name);
  return append(entry);
}

std::optional<std::string> DetectionLogFile::coincidence(WallClock::time_point at,
                                                         std::string_view name) {
  return append(std::string(LOG_COINCIDENCE_LEAD) + logDateTime(localTime(at)) + remarkPart(name));
}

std::optional<std::string> DetectionLogFile::finish(WallClock::time_point at) {
  return append(std::string(LOG_FINISH_LEAD) + logDateTime(localTime(at)));
}

std::optional<std::string> DetectionLogFile::append(const std::string& entry) {
  // O_APPEND puts each write at the file's current end, and O_CREAT makes the file anew if it was
  // removed between entries.
  const int fd = ::open(file_.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
  if (fd < 0) return std::string(std::strerror(errno));
  std::optional<std::string> failure;
  if (!base::writeAll(fd, entry)) {
    failure = std::strerror(errno);
  } else if (::fsync(fd) != 0) {
    failure = std::string("syncing failed: ") + std::strerror(errno);
  }
  // Closed even after a failure, whose reason is already saved and is not replaced by an error
  // from close.
  if (::close(fd) != 0 && !failure) failure = std::strerror(errno);
  return failure;
}

}  // namespace kelvarin::listen
