#pragma once

// The signals a service is driven by, taken by the main thread alone: SIGTERM and
// SIGINT (stop), SIGHUP (reload) and SIGUSR1, which the listener's own threads send
// to wake it (the input is over, the events cannot be written). They are blocked in
// every thread, so construct this before any thread starts: threads inherit the
// mask. SIGPIPE is ignored, so that a command that does not read its input, or a
// reader of standard output that went away, is a failed write and not our end.

#include <chrono>
#include <optional>
#include <string>

namespace kelvarin::listen {

class ServiceSignals {
 public:
  ServiceSignals();

  // Waits at most `timeout` for one of the signals; none when the time is up.
  std::optional<int> wait(std::chrono::milliseconds timeout) const;

  // Any thread: wakes wait() with SIGUSR1.
  static void wakeMain();
};

// "SIGTERM", "SIGINT", ...
std::string signalName(int signal);

}  // namespace kelvarin::listen
