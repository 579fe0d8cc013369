#pragma once

// Where the listener's events go: each output (the events file or standard output,
// the log, MQTT, the --on-match command, ...) is a sink. A sink takes one event at a
// time on a thread of its own, fed from a bounded queue (sink_queue.hpp), so that no
// sink can hold up detection or another sink; what does not fit in its queue is
// dropped and counted. The sinks there are, and how each is opened from the command
// line, are the table in event_sinks.cpp.

#include <chrono>
#include <string>

#include "event_record.hpp"

namespace kelvarin::listen {

using SteadyClock = std::chrono::steady_clock;

class EventSink {
 public:
  virtual ~EventSink() = default;

  // The next event, on the sink's own thread, in the order the events were made.
  // False when it could not be delivered: it is counted as dropped (the sink says
  // why itself, once per stretch of failures).
  virtual bool take(const EventRecord& event) = 0;

  // Optional, for the sinks that wait or count:

  // Any thread, never waiting: the run ends. From `deadline` on, take() and the
  // destructor wait for nothing (a broker, a reader, a command) and return at once.
  // May come again with a later deadline, for the last event.
  virtual void stopBy(SteadyClock::time_point deadline) { (void)deadline; }
  // How long the sink may go on with what it has been given once the run ends.
  virtual std::chrono::milliseconds stopAllowance() const { return std::chrono::seconds(2); }
  // Any thread, never waiting: its own counts for the status and stopped events
  // (the queue adds NAME_dropped after them).
  virtual void addCounts(EventRecord& event) const { (void)event; }
};

// What a sink may tell the run, from any thread.
class SinkContext {
 public:
  virtual ~SinkContext() = default;
  // One line on standard error, after "kelvarin-listen: ".
  virtual void complain(const std::string& what) = 0;
  // Events were lost where the run keeps its record: the exit status will be 2.
  virtual void recordLost() = 0;
  // Nothing can be delivered there any more, and the run has no point without it:
  // the run ends with exit status 2; `reason` is the stopped event's.
  virtual void endRun(const std::string& reason) = 0;
};

}  // namespace kelvarin::listen
