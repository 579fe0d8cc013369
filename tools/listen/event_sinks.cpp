/*
 * Holds the fixed table of outputs and passes each event to the ones the options open.
 * Construction walks the table and wraps every opened sink in a queue; from then on each operation
 * is a loop over those queues. All of them get the same shared record, which is const because
 * several hold it at once.
 */
#include "event_sinks.hpp"

#include <algorithm>
#include <array>

namespace kelvarin::listen {

namespace {

// The sinks there are. A new one is a file of its own with its opener (declared in
// event_sinks.hpp) and a line here; tools/listen/README.md says what else it touches.
constexpr std::array SINK_KINDS{
    SinkKind{"events", 1000, "", &openEventsSink},
    SinkKind{"log", 1000, "", &openLogSink},
    SinkKind{"mqtt", 1000, "", &openMqttSink},
    SinkKind{"commands", 32, "occurrence", &openCommandSink},
    SinkKind{"http", 1000, "", &openHttpSink, true},
};

}  // namespace

std::span<const SinkKind> sinkKinds() {
  return SINK_KINDS;
}

EventSinks::EventSinks(const ListenOptions& options, SinkContext& context) {
  for (const SinkKind& kind : sinkKinds()) {
    // A null sink means the options did not ask for it, so it gets no queue. If an opener throws,
    // the queues made before it are destroyed with the vector.
    if (std::unique_ptr<EventSink> sink = kind.open(options, context)) {
      queues_.push_back(std::make_unique<SinkQueue>(std::string(kind.name), std::move(sink),
                                                    kind.queueCapacity, std::string(kind.onlyKind),
                                                    context, kind.takesInternal));
    }
  }
}

EventSinks::EventSinks(std::vector<std::unique_ptr<SinkQueue>> queues)
    : queues_(std::move(queues)) {}

void EventSinks::push(const std::shared_ptr<const EventRecord>& event) {
  for (const auto& queue : queues_) queue->push(event);
}

bool EventSinks::takeInternal() const {
  return std::any_of(queues_.begin(), queues_.end(),
                     [](const auto& queue) { return queue->takesInternal(); });
}

void EventSinks::addCounts(EventRecord& event) const {
  for (const auto& queue : queues_) queue->addCounts(event);
}

void EventSinks::drain() {
  // Every queue is told to begin before the first wait, so that the allowances overlap: three
  // sinks of 2 s each need about 2 s, not 6.
  for (const auto& queue : queues_) queue->beginDrain();
  for (const auto& queue : queues_) queue->waitDrained();
}

void EventSinks::close() {
  for (const auto& queue : queues_) queue->beginClose(LAST_EVENT_ALLOWANCE);
  for (const auto& queue : queues_) queue->waitClosed();
}

}  // namespace kelvarin::listen
