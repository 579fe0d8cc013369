#pragma once

// The listener's outputs: the table of the sinks there are, and the set of those that
// the command line asks for, each on its own queue and thread (sink_queue.hpp).

#include <memory>
#include <span>
#include <string_view>
#include <vector>

#include "event_sink.hpp"
#include "listen_options.hpp"
#include "sink_queue.hpp"

namespace kelvarin::listen {

// One line of the table (event_sinks.cpp) per sink.
struct SinkKind {
  std::string_view name;  // in messages, and in its counts: NAME_dropped
  size_t queueCapacity;
  std::string_view onlyKind;  // the one kind of event it takes ("occurrence"), or all
  // The sink the options ask for, or none. Throws ToolError when it cannot work
  // (the run is refused before it starts).
  std::unique_ptr<EventSink> (*open)(const ListenOptions& options, SinkContext& context);
  // Also the listener's internal events (block-values), which no other sink sees.
  bool takesInternal = false;
};

std::span<const SinkKind> sinkKinds();

// The sinks, each in a file of its own.
std::unique_ptr<EventSink> openEventsSink(const ListenOptions&, SinkContext&);   // events_sink
std::unique_ptr<EventSink> openLogSink(const ListenOptions&, SinkContext&);      // log_sink
std::unique_ptr<EventSink> openMqttSink(const ListenOptions&, SinkContext&);     // mqtt_sink
std::unique_ptr<EventSink> openCommandSink(const ListenOptions&, SinkContext&);  // command_sink
std::unique_ptr<EventSink> openHttpSink(const ListenOptions&, SinkContext&);     // http_sink

class EventSinks {
 public:
  // The last event (stopped) gets this long in each sink.
  static constexpr std::chrono::seconds LAST_EVENT_ALLOWANCE{2};

  // Every sink of the table that the options ask for, in the table's order.
  EventSinks(const ListenOptions& options, SinkContext& context);
  explicit EventSinks(std::vector<std::unique_ptr<SinkQueue>> queues);

  // Any thread; never waits.
  void push(const std::shared_ptr<const EventRecord>& event);
  // Whether an internal event would reach any sink (else it need not be made).
  bool takeInternal() const;
  // Each sink's counts, in the table's order.
  void addCounts(EventRecord& event) const;
  // The run ends: every sink finishes what it has (within its allowance)...
  void drain();
  // ... then takes the last event and closes.
  void close();

 private:
  std::vector<std::unique_ptr<SinkQueue>> queues_;
};

}  // namespace kelvarin::listen
