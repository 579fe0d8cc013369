// The sinks' queues with stub sinks: a sink that is stuck holds up neither the one who
// makes the events nor another sink, its full queue drops, counts and says so once,
// the stop gives it its allowance and no more, and a sink gets only the kind it asks
// for (and the internal events only when it asks for them).
#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "event_sinks.hpp"
#include "sink_queue.hpp"

namespace kelvarin::listen {
namespace {

using namespace std::chrono_literals;

class CollectedComplaints final : public SinkContext {
 public:
  void complain(const std::string& what) override {
    const std::lock_guard lock(mutex);
    said.push_back(what);
  }
  void recordLost() override {}
  void endRun(const std::string&) override {}
  std::vector<std::string> complaints() {
    const std::lock_guard lock(mutex);
    return said;
  }

 private:
  std::mutex mutex;
  std::vector<std::string> said;
};

// Keeps what it takes; while `stuck`, it waits in take() for the stop's deadline, as a
// sink does whose broker or reader never answers.
class StubSink final : public EventSink {
 public:
  struct Seen {
    std::mutex mutex;
    std::vector<std::string> kinds;
    std::atomic<bool> taking{false};
  };
  StubSink(std::shared_ptr<Seen> seen, bool stuck) : seen_(std::move(seen)), stuck_(stuck) {}

  bool take(const EventRecord& event) override {
    if (stuck_) {
      seen_->taking = true;
      std::unique_lock lock(mutex_);
      while (SteadyClock::now() < deadline_) wake_.wait_for(lock, 10ms);
      return false;
    }
    const std::lock_guard lock(seen_->mutex);
    seen_->kinds.push_back(event.kind() + " " + event.fields().at("n").dump());
    return true;
  }
  void stopBy(SteadyClock::time_point deadline) override {
    const std::lock_guard lock(mutex_);
    deadline_ = deadline;
  }

 private:
  std::shared_ptr<Seen> seen_;
  bool stuck_;
  std::mutex mutex_;
  std::condition_variable wake_;
  SteadyClock::time_point deadline_ = SteadyClock::time_point::max();
};

std::shared_ptr<const EventRecord> event(const std::string& kind, int n) {
  auto record = std::make_shared<EventRecord>(kind, WallClock::now());
  record->add("n", n);
  return record;
}

TEST(SinkQueue, AStuckSinkHoldsUpNoOneAndItsFullQueueDropsCountsAndSaysSoOnce) {
  CollectedComplaints context;
  auto seen = std::make_shared<StubSink::Seen>();
  auto stuckSeen = std::make_shared<StubSink::Seen>();
  SinkQueue stuck("stuck", std::make_unique<StubSink>(stuckSeen, true), 3, "", context);
  SinkQueue working("working", std::make_unique<StubSink>(seen, false), 100, "", context);

  const auto began = SteadyClock::now();
  stuck.push(event("status", 0));
  working.push(event("status", 0));
  while (!stuckSeen->taking) std::this_thread::yield();
  for (int n = 1; n < 10; ++n) {
    stuck.push(event("status", n));
    working.push(event("status", n));
  }
  EXPECT_LT(SteadyClock::now() - began, 100ms) << "pushing waited";
  working.close(1s);
  std::vector<std::string> expected;
  for (int n = 0; n < 10; ++n) expected.push_back("status " + std::to_string(n));
  EXPECT_EQ(seen->kinds, expected) << "the other sink got everything, in order";
  EXPECT_EQ(working.dropped(), 0u);

  // One is being taken and three wait: six did not fit.
  EXPECT_EQ(stuck.dropped(), 6u);
  const std::vector<std::string> complaints = context.complaints();
  ASSERT_EQ(complaints.size(), 1u);
  EXPECT_NE(complaints[0].find("stuck: an event was dropped: its queue of 3 is full"),
            std::string::npos)
      << complaints[0];
  EventRecord counts("status", WallClock::now());
  stuck.addCounts(counts);
  EXPECT_EQ(counts.fields().at("stuck_dropped"), 6);

  // The stop: the stuck sink gets its allowance, then gives up on all it has.
  const auto closing = SteadyClock::now();
  stuck.close(300ms);
  EXPECT_GE(SteadyClock::now() - closing, 250ms);
  EXPECT_LT(SteadyClock::now() - closing, 1500ms);
  EXPECT_EQ(stuck.dropped(), 10u);
}

TEST(SinkQueue, ASinkGetsOnlyTheKindItAsksForAndInternalEventsOnlyWhenItTakesThem) {
  struct Case {
    std::string onlyKind;
    bool takesInternal;
    std::vector<std::string> seen;
  };
  const std::vector<Case> cases{
      {"occurrence", false, {"occurrence 1"}},
      {"", false, {"started 0", "occurrence 1"}},
      {"", true, {"started 0", "occurrence 1", "block-values 2"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.onlyKind + (c.takesInternal ? " and internal" : ""));
    CollectedComplaints context;
    auto seen = std::make_shared<StubSink::Seen>();
    SinkQueue queue("q", std::make_unique<StubSink>(seen, false), 10, c.onlyKind, context,
                    c.takesInternal);
    queue.push(event("started", 0));
    queue.push(event("occurrence", 1));
    auto values = std::make_shared<EventRecord>(std::string(BLOCK_VALUES_EVENT), WallClock::now());
    values->add("n", 2).keptInternal();
    queue.push(values);
    queue.close(1s);
    EXPECT_EQ(seen->kinds, c.seen);
    EXPECT_EQ(queue.dropped(), 0u) << "the others are not its own, and not dropped";
  }
}

// Every line of the table opens its sink only when the command line asks for it.
TEST(SinkKinds, EachIsOpenedOnlyWhenAskedFor) {
  CollectedComplaints context;
  ListenOptions options;  // no --log, --mqtt or --on-match: only the events
  std::vector<std::string_view> opened;
  for (const SinkKind& kind : sinkKinds()) {
    EXPECT_FALSE(kind.name.empty());
    EXPECT_GT(kind.queueCapacity, 0u);
    if (kind.open(options, context)) opened.push_back(kind.name);
  }
  EXPECT_EQ(opened, std::vector<std::string_view>{"events"});
}

}  // namespace
}  // namespace kelvarin::listen
