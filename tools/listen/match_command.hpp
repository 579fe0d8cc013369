#pragma once

// --on-match COMMAND ARG...: the command run for an occurrence, never through a shell.
// The program is found in PATH once, at the start, so that a name that is wrong is
// refused then. Each run gets the event in its environment (KELVARIN_*) and, as a
// JSON line, on its standard input. It runs in a process group of its own, which is
// ended with it: killed when it runs longer than the timeout or is still running
// when the listener stops, and what it leaves behind when it ends (its children)
// ended then. Its standard output and standard error are relayed to ours, so that
// they never mix with the events, up to a limit for each run.

#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

namespace kelvarin::listen {

using SteadyClock = std::chrono::steady_clock;

struct CommandRun {
  enum class End : uint8_t {
    Exited,      // `status` says how (a wait status)
    NotStarted,  // it could not be started
    TimedOut,    // it ran longer than the timeout, killed
    Stopped,     // it still ran when the listener stopped, killed
  };
  End end = End::Exited;
  int status = 0;

  bool succeeded() const;
};

class MatchCommand {
 public:
  // What one run may write to our standard error; the rest is read and not shown.
  static constexpr size_t OUTPUT_LIMIT_BYTES = 64 * 1024;

  // `command`: the program and its arguments. Throws ToolError when there is no
  // such program (a name without '/' is looked for in PATH).
  MatchCommand(std::vector<std::string> command, std::chrono::milliseconds timeout);

  // One run, to its end. Says on standard error what went wrong.
  CommandRun run(const std::vector<std::pair<std::string, std::string>>& environment,
                 const std::string& input);
  // Any thread: a run under way, and any run from now on, is killed at `deadline`.
  void stopBy(SteadyClock::time_point deadline);

  std::chrono::milliseconds timeout() const { return timeout_; }

 private:
  SteadyClock::time_point stopDeadline() const;
  // Waits for the child to end, relaying its output, until `deadline`.
  CommandRun waitFor(pid_t child, int output, SteadyClock::time_point deadline);
  void relay(int output);
  // What is left of its group: SIGTERM (unless `killed` already), SIGKILL after a grace.
  void endGroup(pid_t group, int output, bool killed);
  void complain(const std::string& what) const;

  std::vector<std::string> command_;
  std::string program_;  // the file that runs, found at the start
  std::chrono::milliseconds timeout_;
  mutable std::mutex mutex_;
  SteadyClock::time_point stopBy_ = SteadyClock::time_point::max();
  size_t relayed_ = 0;     // of the run under way
  bool endedLine_ = true;  // what was shown of it ends with a line end
};

}  // namespace kelvarin::listen
