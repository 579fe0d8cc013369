#include "detection_log_file.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "base/detection_log_format.hpp"
#include "common/safe_file.hpp"

namespace kelvarin::listen {

namespace {

// Two digits; with `blankZero` a leading zero shows as a blank.
void putTwoDigits(std::string& text, size_t at, int value, bool blankZero) {
  text[at] = static_cast<char>('0' + value / 10 % 10);
  text[at + 1] = static_cast<char>('0' + value % 10);
  if (blankZero && text[at] == '0') text[at] = ' ';
}

std::tm localTime(WallClock::time_point at) {
  const std::time_t seconds = WallClock::to_time_t(at);
  std::tm local{};
  localtime_r(&seconds, &local);
  return local;
}

std::string remarkPart(std::string_view name) {
  const std::string remark = logRemark(name);
  return remark.empty() ? std::string() : std::string(LOG_REMARK_GAP) + remark;
}

}  // namespace

std::string logDateTime(const std::tm& local) {
  std::string text(DATE_TIME_LENGTH, ' ');
  putTwoDigits(text, DATE_TIME_HOUR_AT, local.tm_hour, true);
  text[DATE_TIME_COLON_AT] = ':';
  putTwoDigits(text, DATE_TIME_MINUTE_AT, local.tm_min, false);
  putTwoDigits(text, DATE_TIME_DAY_AT, local.tm_mday, true);
  text.replace(DATE_TIME_MONTH_NAME_AT, 4,
               MONTH_NAMES.substr(4 * static_cast<size_t>(local.tm_mon), 4));
  const int year = (local.tm_year + 1900) % 10000;
  putTwoDigits(text, DATE_TIME_YEAR_AT, year / 100, false);
  putTwoDigits(text, DATE_TIME_YEAR_AT + 2, year % 100, false);
  return text;
}

std::string logRemark(std::string_view name) {
  std::string remark;
  for (const char c : name.substr(0, REMARK_CAPACITY)) {
    remark += c >= 0x20 && c < 0x7F ? c : '?';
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
  const int fd = ::open(file_.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
  if (fd < 0) return std::string(std::strerror(errno));
  std::optional<std::string> failure;
  if (!tools::writeAll(fd, entry)) {
    failure = std::strerror(errno);
  } else if (::fsync(fd) != 0) {
    failure = std::string("syncing failed: ") + std::strerror(errno);
  }
  if (::close(fd) != 0 && !failure) failure = std::strerror(errno);
  return failure;
}

}  // namespace kelvarin::listen
