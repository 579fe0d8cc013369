/*
 * Formats a job's position, speed and time left, and keeps that text current on one terminal line.
 * Callers store the latest counts under a mutex, and a background thread redraws from them every
 * 100 ms. Drawing, erasing and output passed to aside hold the same mutex, so they cannot
 * interleave.
 */
#include "common/progress_line.hpp"

#include <unistd.h>

#include <cmath>

#include "base/constants.hpp"

namespace kelvarin::tools {

namespace {

constexpr auto REDRAW_INTERVAL = std::chrono::milliseconds(100);

// Rounds before splitting, so 59.6 gives 0:01:00, not 0:00:60; negative input gives 0:00:00.
std::string clockOf(double seconds) {
  const auto whole = static_cast<unsigned long long>(std::max(0.0, std::round(seconds)));
  char text[48];
  std::snprintf(text, sizeof text, "%llu:%02llu:%02llu", whole / 3600, whole / 60 % 60, whole % 60);
  return text;
}

}  // namespace

std::string progressText(uint64_t samplesDone, std::optional<uint64_t> samplesExpected,
                         double elapsedSeconds) {
  const double soundSeconds = static_cast<double>(samplesDone) / SAMPLE_RATE;
  std::string text = clockOf(soundSeconds);
  // An expected count of zero, or one already passed, counts as unknown: this keeps the division
  // and unsigned subtraction below valid.
  const bool lengthKnown =
      samplesExpected && *samplesExpected >= samplesDone && *samplesExpected > 0;
  if (lengthKnown) {
    text += " of " + clockOf(static_cast<double>(*samplesExpected) / SAMPLE_RATE) + " (" +
            std::to_string(samplesDone * 100 / *samplesExpected) + " %)";
  }
  if (elapsedSeconds > 0 && samplesDone > 0) {
    const double speed = soundSeconds / elapsedSeconds;
    text +=
        ", " + std::to_string(static_cast<unsigned long long>(std::round(speed))) + "x real time";
    if (lengthKnown) {
      // 10,000 s of sound left at 100x gives 0:01:40.
      const double left = static_cast<double>(*samplesExpected - samplesDone) / SAMPLE_RATE / speed;
      text += ", " + clockOf(left) + " left";
    }
  }
  return text;
}

ProgressLine::ProgressLine(std::FILE* terminal, bool shown)
    : terminal_(terminal), start_(Clock::now()) {
  if (!shown) return;
  drawer_ = std::jthread([this](std::stop_token stop) {
    std::unique_lock lock(mutex_);
    while (!stop.stop_requested()) {
      if (updated_) draw();
      // Releases the mutex while waiting, so update can get in; the predicate is always false, so
      // only the timeout or a stop request ends the wait.
      wake_.wait_for(lock, stop, REDRAW_INTERVAL, [] { return false; });
    }
  });
}

ProgressLine::~ProgressLine() {
  clear();
}

void ProgressLine::update(uint64_t samplesDone, std::optional<uint64_t> samplesExpected) {
  std::lock_guard lock(mutex_);
  samplesDone_ = samplesDone;
  samplesExpected_ = samplesExpected;
  updated_ = true;
}

// With mutex_ held.
void ProgressLine::draw() {
  const double elapsed = std::chrono::duration<double>(Clock::now() - start_).count();
  // Carriage return, the line, then erase to its end: a shorter line leaves no rest.
  std::fprintf(terminal_, "\r%s\x1b[K",
               progressText(samplesDone_, samplesExpected_, elapsed).c_str());
  std::fflush(terminal_);
  drawn_ = true;
}

// With mutex_ held.
void ProgressLine::erase() {
  if (!drawn_) return;
  std::fputs("\r\x1b[K", terminal_);
  std::fflush(terminal_);
  drawn_ = false;
}

// The mutex is held during write, which must therefore not call update, aside or clear on this
// object.
void ProgressLine::aside(const std::function<void()>& write) {
  std::lock_guard lock(mutex_);
  erase();
  write();
}

void ProgressLine::clear() {
  // Joined before locking, because the drawer needs the mutex to finish; afterwards nothing
  // redraws the erased line. A second call finds nothing to do.
  if (drawer_.joinable()) {
    drawer_.request_stop();
    drawer_.join();
  }
  std::lock_guard lock(mutex_);
  erase();
}

bool progressWanted(bool quiet) {
  return !quiet && ::isatty(STDERR_FILENO) == 1;
}

}  // namespace kelvarin::tools
