#pragma once

// --on-match COMMAND ARG...: a command run for each occurrence, never through a shell,
// on a thread of its own, one at a time, from a bounded queue. The event is in its
// environment (KELVARIN_*) and, as a JSON line, on its standard input; its standard
// output goes to our standard error, so that it never mixes with the events. A
// command that runs longer than the timeout is killed with its process group.
// Submitting never waits: a full queue drops the occurrence's command and counts it.

#include <sys/types.h>

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace kelvarin::listen {

struct MatchJob {
  std::vector<std::pair<std::string, std::string>> environment;  // added to ours
  std::string input;                                             // standard input, whole
};

struct CommandCounts {
  uint64_t run = 0;      // started
  uint64_t failed = 0;   // could not start, or ended with a status other than 0
  uint64_t killed = 0;   // ran out of time
  uint64_t dropped = 0;  // not run: the queue was full, or the listener stopped
};

class MatchCommands {
 public:
  static constexpr size_t QUEUE_CAPACITY = 32;

  // `command`: the program (looked up in PATH) and its arguments.
  MatchCommands(std::vector<std::string> command, std::chrono::milliseconds timeout,
                size_t queueCapacity = QUEUE_CAPACITY);
  // Stops as finish(0) does.
  ~MatchCommands();
  MatchCommands(const MatchCommands&) = delete;
  MatchCommands& operator=(const MatchCommands&) = delete;

  // Any thread; never waits.
  void submit(MatchJob job);
  // Lets the queue run for at most `within`, then kills a command still running and
  // drops what is left (counted); the thread has ended when it returns.
  void finish(std::chrono::milliseconds within);

  CommandCounts counts() const;
  std::chrono::milliseconds timeout() const { return timeout_; }

 private:
  void runQueue();
  void runOne(const MatchJob& job);
  // Waits for the child until `deadline`; kills its group then. Returns its status.
  int waitFor(pid_t child, std::chrono::steady_clock::time_point deadline);

  std::vector<std::string> command_;
  std::chrono::milliseconds timeout_;
  size_t capacity_;
  mutable std::mutex mutex_;
  std::condition_variable wake_;
  std::deque<MatchJob> queue_;
  bool stopping_ = false;
  std::chrono::steady_clock::time_point stopBy_ = std::chrono::steady_clock::time_point::max();
  CommandCounts counts_;
  std::thread thread_;
};

}  // namespace kelvarin::listen
