#pragma once
// Things a test makes happen at given machine times while the program runs:
// keys at the keyboard controller, looks at the screen or the files. A
// deadline stops a program that would otherwise wait for ever.
#include <algorithm>
#include <functional>
#include <vector>

#include "platform/host_peer.hpp"
#include "platform/machine.hpp"
#include "platform/pc_keys.hpp"
#include "platform/reentry.hpp"
#include "platform/time_units.hpp"

namespace kelvarin::testing {

class TimedEvents final : public platform::HostPeer {
 public:
  using Action = std::function<void(platform::Machine&)>;

  explicit TimedEvents(platform::Machine& machine) : machine_(machine) {
    machine_.attachPeer(*this);
  }
  ~TimedEvents() override { machine_.detachPeer(*this); }
  TimedEvents(const TimedEvents&) = delete;
  TimedEvents& operator=(const TimedEvents&) = delete;

  void at(double seconds, Action action) {
    events_.push_back({platform::unitsFromSeconds(seconds), std::move(action)});
    std::stable_sort(events_.begin(), events_.end(),
                     [](const Event& a, const Event& b) { return a.time < b.time; });
  }
  void codesAt(double seconds, std::vector<uint8_t> codes) {
    at(seconds, [codes](platform::Machine& m) { m.pushScanCodes(codes); });
  }
  void keyAt(double seconds, platform::PcKey key) {
    std::vector<uint8_t> codes = platform::makeCodes(key);
    const std::vector<uint8_t> release = platform::breakCodes(key);
    codes.insert(codes.end(), release.begin(), release.end());
    codesAt(seconds, codes);
  }
  // Ends the run (the program cannot catch it) when it is still going then.
  void stopAt(double seconds) {
    at(seconds, [](platform::Machine&) { throw platform::MachineQuit{}; });
  }
  // Runs at every waiting point of the program.
  void everyWait(Action action) { everyWait_.push_back(std::move(action)); }

  uint64_t nextEventAt() const override {
    return events_.empty() ? platform::NEVER : events_.front().time;
  }
  void service(platform::Machine& m) override {
    for (const Action& a : everyWait_) a(m);
    while (!events_.empty() && events_.front().time <= m.now()) {
      const Action action = std::move(events_.front().action);
      events_.erase(events_.begin());
      action(m);
    }
  }

 private:
  struct Event {
    uint64_t time;
    Action action;
  };
  platform::Machine& machine_;
  std::vector<Event> events_;
  std::vector<Action> everyWait_;
};

}  // namespace kelvarin::testing
