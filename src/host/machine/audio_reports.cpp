#include "host/machine/audio_reports.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <ostream>

#include "base/write_all.hpp"

namespace kelvarin::host {

namespace {

// "2024-03-07 09:05:00.250 " in local time.
std::string timeStamp() {
  // One clock reading supplies both parts, so that the milliseconds belong to the second printed
  // before them.
  const auto now = std::chrono::system_clock::now();
  const std::time_t seconds = std::chrono::system_clock::to_time_t(now);
  std::tm local{};
  localtime_r(&seconds, &local);
  const auto millis =
      std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch()).count() % 1000;
  char text[40];
  const size_t length = std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S", &local);
  std::snprintf(text + length, sizeof text - length, ".%03d ", static_cast<int>(millis));
  return text;
}

}  // namespace

// The stream must outlive this object, whose destructor still writes to it.
AudioReports::AudioReports(std::ostream& out) : out_(out) {}

AudioReports::~AudioReports() {
  // Lines still held are printed here rather than lost.
  release();
  if (logFd_ >= 0) ::close(logFd_);
}

void AudioReports::logTo(const std::filesystem::path& file) {
  // O_NONBLOCK: a FIFO nobody reads is refused at once instead of hanging
  // the start; the flag is taken off again for the writes.
  const int fd =
      ::open(file.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC | O_NOCTTY | O_NONBLOCK, 0644);
  if (fd < 0) {
    throw AudioSetupError("--audio-log: cannot open '" + file.string() +
                          "': " + std::strerror(errno));
  }
  fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK);
  // The old log is closed only once the new one is open, so a failed logTo leaves the earlier log
  // in use.
  if (logFd_ >= 0) ::close(logFd_);
  logFd_ = fd;
  logFile_ = file;
}

void AudioReports::report(const std::string& line) {
  // Logged first, so a notice about a failing log appears on the stream ahead of the line that met
  // the failure.
  writeToLog(line);
  if (holding_)
    kept_.push_back(line);
  else
    out_ << line << '\n' << std::flush;
}

void AudioReports::hold() {
  holding_ = true;
}

void AudioReports::release() {
  // Later reports go straight to the stream again. Without a hold before it, this only flushes.
  holding_ = false;
  for (const std::string& line : kept_) out_ << line << '\n';
  out_ << std::flush;
  kept_.clear();
}

void AudioReports::writeToLog(const std::string& line) {
  if (logFd_ < 0) return;
  // fsync fails on what is not a file (a terminal, a pipe), and that is no loss.
  if (base::writeAll(logFd_, timeStamp() + line + '\n') &&
      (::fsync(logFd_) == 0 || errno == EINVAL))
    return;
  const std::string why = std::strerror(errno);
  ::close(logFd_);
  logFd_ = -1;
  report("kelvarin: --audio-log: writing to '" + logFile_.string() + "' failed (" + why +
         "); its lines go to standard error only");
}

}  // namespace kelvarin::host
