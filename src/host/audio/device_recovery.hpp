#pragma once
// What happens to a live sound device over a run, seen from the thread that
// owns it: it works, it goes missing (never there, could not be opened,
// removed, its sound server gone, no samples any more), it is tried again
// with growing pauses, and it comes back. Each outage is reported once when
// it begins and once when it ends, and its length is counted while the
// device is wanted. Only bookkeeping: the device itself is elsewhere.
#include <chrono>
#include <cstdint>
#include <functional>
#include <string>

namespace kelvarin::host {

// One change that whoever runs the device reports: the machine as a line on
// standard error, a listener as an event.
struct DeviceEvent {
  enum class Kind { Lost, Back };
  Kind kind = Kind::Lost;
  // Lost: whether the device had worked before (false: it was never there).
  // Back: whether it had worked before this outage.
  bool workedBefore = false;
  std::string reason;         // Lost: why, as a phrase ("SDL: ...", "no samples for 2 s")
  double secondsWithout = 0;  // Back: how long the outage lasted while the device was wanted
};
using DeviceEventHandler = std::function<void(const DeviceEvent&)>;

struct DeviceOutages {
  uint64_t count = 0;
  double seconds = 0;  // while the device was wanted
};

class DeviceRecovery {
 public:
  using Clock = std::chrono::steady_clock;
  // A quarter of a second after the loss, then twice as long each time, at
  // most a second: a server that comes back is found within a second, and
  // one that stays away costs an attempt a second (a few milliseconds, at
  // most a tenth of a second when SDL's audio is started afresh).
  static constexpr Clock::duration FIRST_RETRY = std::chrono::milliseconds(250);
  static constexpr Clock::duration LONGEST_RETRY = std::chrono::seconds(1);

  explicit DeviceRecovery(DeviceEventHandler onEvent = {});

  // At every look at the device: time passes. An outage counts while the
  // device is wanted; a device wanted again after a pause is tried at once.
  void tick(bool wanted, Clock::time_point now);
  // The device is missing, could not be opened, or was lost. Begins an
  // outage (reported) or, within one, only sets the next attempt back.
  void failed(const std::string& reason, Clock::time_point now);
  // The device works: ends an outage (reported).
  void working();

  // Whether an attempt to open the device may be made now.
  bool attemptDue(Clock::time_point now) const { return !inOutage_ || now >= nextAttempt_; }
  bool inOutage() const { return inOutage_; }
  DeviceOutages outages() const { return outages_; }

 private:
  DeviceEventHandler onEvent_;
  bool inOutage_ = false;
  bool workedBefore_ = false;
  bool wanted_ = false;
  Clock::time_point lastTick_{};
  Clock::time_point nextAttempt_{};
  Clock::duration retryDelay_ = FIRST_RETRY;
  double outageSeconds_ = 0;  // of the outage going on
  DeviceOutages outages_;
};

}  // namespace kelvarin::host
