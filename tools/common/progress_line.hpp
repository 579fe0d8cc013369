#pragma once

// A line on a terminal that says how far a long job has come: the position in the
// recording, the speed as a multiple of real time and, when the length is known,
// the share done and the time left. Redrawn in place ten times a second and cleared
// when the job is over, so that it never stays among the results.

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

namespace kelvarin::tools {

// The line for `samplesDone` of `samplesExpected` samples at 6144 Hz after
// `elapsedSeconds` of work, e.g. "0:41:12 of 8:00:00 (8 %), 9840x real time,
// 0:00:41 left". Without a known length: "0:41:12, 9840x real time".
std::string progressText(uint64_t samplesDone, std::optional<uint64_t> samplesExpected,
                         double elapsedSeconds);

class ProgressLine {
 public:
  // Draws on `terminal` (standard error) only when `shown`; otherwise does nothing.
  ProgressLine(std::FILE* terminal, bool shown);
  ~ProgressLine();
  ProgressLine(const ProgressLine&) = delete;
  ProgressLine& operator=(const ProgressLine&) = delete;

  // Where the job is now; cheap, from any thread. A thread of the line's own draws it,
  // so that a job that waits for its input still shows its speed falling.
  void update(uint64_t samplesDone, std::optional<uint64_t> samplesExpected);
  // Runs `write`, which writes to the same terminal (results on standard output),
  // with the line taken away; it is drawn again at the next redraw.
  void aside(const std::function<void()>& write);
  // Removes the line for good; called by the destructor too.
  void clear();

 private:
  using Clock = std::chrono::steady_clock;
  void draw();
  void erase();

  std::FILE* terminal_;
  const Clock::time_point start_;
  std::mutex mutex_;
  std::condition_variable_any wake_;
  bool updated_ = false;  // update() was called since the start
  bool drawn_ = false;
  uint64_t samplesDone_ = 0;
  std::optional<uint64_t> samplesExpected_;
  std::jthread drawer_;  // last, so that it stops before the rest goes
};

// Whether progress belongs on standard error: it is a terminal and -q was not given.
bool progressWanted(bool quiet);

}  // namespace kelvarin::tools
