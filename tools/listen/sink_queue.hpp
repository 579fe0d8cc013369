#pragma once

// A sink on a thread of its own, fed from a bounded queue: pushing never waits, and a
// full queue drops the event, counts it (NAME_dropped in the status and stopped
// events) and says so once on standard error. At the end the sink gets its
// allowance to finish what waits; a sink that still does not return by then is left
// to the end of the process rather than holding up the stop.

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <thread>

#include "event_sink.hpp"

namespace kelvarin::listen {

class SinkQueue {
 public:
  // `onlyKind`: the one kind of event the sink gets ("occurrence"), or all when empty;
  // `takesInternal`: the internal events as well (EventRecord::internal).
  SinkQueue(std::string name, std::unique_ptr<EventSink> sink, size_t capacity,
            std::string onlyKind, SinkContext& context, bool takesInternal = false);
  // As close(0).
  ~SinkQueue();
  SinkQueue(const SinkQueue&) = delete;
  SinkQueue& operator=(const SinkQueue&) = delete;

  // Any thread; never waits.
  void push(const std::shared_ptr<const EventRecord>& event);
  bool takesInternal() const;

  // The run ends, in two steps that the sinks take side by side: each begins, then
  // each is waited for.
  //
  // Draining: the sink gets its own allowance (EventSink::stopAllowance) for what it
  // has; waitDrained() returns once it is idle with nothing waiting, or at the end
  // of the allowance.
  void beginDrain();
  void waitDrained();
  // Closing: the same with `allowance`, then the thread ends: what still waits is
  // dropped (and counted), and the sink is closed.
  void beginClose(std::chrono::milliseconds allowance);
  void waitClosed();
  void close(std::chrono::milliseconds allowance) {
    beginClose(allowance);
    waitClosed();
  }

  const std::string& name() const;
  // The sink's counts, then NAME_dropped.
  void addCounts(EventRecord& event) const;
  uint64_t dropped() const;

 private:
  struct State;
  void beginBy(SteadyClock::time_point deadline);
  void waitIdle();

  std::shared_ptr<State> state_;  // shared with the thread, which may outlive us
  std::thread thread_;
};

}  // namespace kelvarin::listen
