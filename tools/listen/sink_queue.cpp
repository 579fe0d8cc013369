/*
 * Runs one sink on its own thread behind a bounded queue. push() filters events and queues them
 * under the state's mutex; the thread takes them one at a time and calls the sink with the mutex
 * released, so a slow delivery does not hold up a pusher. To stop, a begin call sets the deadline
 * that its wait call uses, so begin must come first. Owner and thread share the State, which lets
 * a stuck thread be left running.
 */
#include "sink_queue.hpp"

#include <condition_variable>
#include <deque>
#include <mutex>
#include <utility>

namespace kelvarin::listen {

namespace {

// Beyond its deadline, how long a sink may take to come back before it is left.
constexpr std::chrono::milliseconds GRACE{500};

// max() means no deadline; adding the grace to it would overflow.
SteadyClock::time_point withGrace(SteadyClock::time_point deadline) {
  return deadline == SteadyClock::time_point::max() ? deadline : deadline + GRACE;
}

}  // namespace

struct SinkQueue::State {
  State(std::string name, std::unique_ptr<EventSink> sink, size_t capacity, std::string onlyKind,
        bool takesInternal, SinkContext& context)
      : name(std::move(name)),
        sink(std::move(sink)),
        capacity(capacity),
        onlyKind(std::move(onlyKind)),
        takesInternal(takesInternal),
        context(context) {}

  void run();

  const std::string name;
  std::unique_ptr<EventSink> sink;  // gone once the thread has ended
  const size_t capacity;
  const std::string onlyKind;
  const bool takesInternal;
  SinkContext& context;

  mutable std::mutex mutex;
  std::condition_variable wake;  // the thread: an event, or the end
  std::condition_variable idle;  // drain and close: the thread has caught up
  std::deque<std::shared_ptr<const EventRecord>> waiting;
  bool busy = false;     // take() under way
  bool closing = false;  // the thread ends once nothing waits, or at discardAfter
  SteadyClock::time_point discardAfter = SteadyClock::time_point::max();
  SteadyClock::time_point deadline = SteadyClock::time_point::max();  // of the stop
  bool finished = false;
  bool saidFull = false;
  uint64_t dropped = 0;
};

void SinkQueue::State::run() {
  std::unique_lock lock(mutex);
  for (;;) {
    wake.wait(lock, [this] { return closing || !waiting.empty(); });
    // An empty queue here means closing, since the wait ends for nothing else. Until discardAfter
    // a closing queue still delivers what waits, in order; from then on the rest is dropped.
    if (waiting.empty() || (closing && SteadyClock::now() >= discardAfter)) break;
    const std::shared_ptr<const EventRecord> event = std::move(waiting.front());
    waiting.pop_front();
    busy = true;
    lock.unlock();
    // With the mutex released, beginBy() and addCounts() can call into the same sink while take()
    // runs. `busy` covers the event that has left the queue but is not yet delivered; without it
    // waitIdle() would return too early.
    const bool delivered = sink->take(*event);
    lock.lock();
    busy = false;
    if (!delivered) ++dropped;
    idle.notify_all();
  }
  dropped += waiting.size();
  waiting.clear();
  // Emptied under the mutex, `sink` reads as null to the other methods, which then skip it.
  // Destroying it unlocked keeps a slow destructor from blocking them, and `finished` is set
  // afterwards so that waitClosed() covers the destructor too.
  std::unique_ptr<EventSink> closed = std::move(sink);
  lock.unlock();
  closed.reset();  // its destructor may still send (bounded by its stopBy)
  lock.lock();
  finished = true;
  idle.notify_all();
}

SinkQueue::SinkQueue(std::string name, std::unique_ptr<EventSink> sink, size_t capacity,
                     std::string onlyKind, SinkContext& context, bool takesInternal)
    : state_(std::make_shared<State>(std::move(name), std::move(sink), capacity,
                                     std::move(onlyKind), takesInternal, context)),
      thread_([state = state_] { state->run(); }) {}

SinkQueue::~SinkQueue() {
  if (thread_.joinable()) close(std::chrono::milliseconds(0));
}

void SinkQueue::push(const std::shared_ptr<const EventRecord>& event) {
  State& state = *state_;
  if (event->internal() && !state.takesInternal) return;
  if (!state.onlyKind.empty() && event->kind() != state.onlyKind) return;
  bool firstDropped = false;
  {
    const std::lock_guard lock(state.mutex);
    if (state.closing) return;
    if (state.waiting.size() < state.capacity) {
      state.waiting.push_back(event);
    } else {
      ++state.dropped;
      firstDropped = !std::exchange(state.saidFull, true);
    }
  }
  if (!firstDropped) {
    state.wake.notify_one();
    return;
  }
  state.context.complain(
      state.name + ": an event was dropped: its queue of " + std::to_string(state.capacity) +
      " is full; the status events count what is dropped as " + state.name + "_dropped");
}

// Stores the deadline for the waits and hands it to the sink, even during a take(). Until this has
// run the deadline is max(), and the waits have no time limit.
void SinkQueue::beginBy(SteadyClock::time_point deadline) {
  State& state = *state_;
  const std::lock_guard lock(state.mutex);
  state.deadline = deadline;
  if (state.sink) state.sink->stopBy(deadline);
}

void SinkQueue::waitIdle() {
  State& state = *state_;
  std::unique_lock lock(state.mutex);
  state.idle.wait_until(lock, withGrace(state.deadline), [&state] {
    return state.finished || (state.waiting.empty() && !state.busy);
  });
}

void SinkQueue::beginDrain() {
  std::chrono::milliseconds allowance{0};
  {
    const std::lock_guard lock(state_->mutex);
    if (state_->sink) allowance = state_->sink->stopAllowance();
  }
  beginBy(SteadyClock::now() + allowance);
}

void SinkQueue::waitDrained() {
  waitIdle();
}

void SinkQueue::beginClose(std::chrono::milliseconds allowance) {
  if (!thread_.joinable()) return;
  State& state = *state_;
  const SteadyClock::time_point deadline = SteadyClock::now() + allowance;
  beginBy(deadline);
  {
    const std::lock_guard lock(state.mutex);
    // From here push() ignores new events without counting them. With an allowance of 2000 ms, an
    // event not begun by then is discarded, and waitClosed() gives up at 2500 ms.
    state.closing = true;
    state.discardAfter = deadline;
  }
  state.wake.notify_one();
}

void SinkQueue::waitClosed() {
  if (!thread_.joinable()) return;
  State& state = *state_;
  std::unique_lock lock(state.mutex);
  if (state.idle.wait_until(lock, withGrace(state.deadline), [&state] { return state.finished; })) {
    lock.unlock();
    thread_.join();
    return;
  }
  // Stuck where no deadline reaches (a write that the system holds): the thread
  // keeps the state alive, and the process ends without it.
  lock.unlock();
  // Destroying a thread that is still joinable would terminate the process. After this, or the
  // join above, joinable() is false and closing again does nothing.
  thread_.detach();
  state.context.complain(state.name + ": did not finish in time and is left behind");
}

bool SinkQueue::takesInternal() const {
  return state_->takesInternal;
}

const std::string& SinkQueue::name() const {
  return state_->name;
}

void SinkQueue::addCounts(EventRecord& event) const {
  const std::lock_guard lock(state_->mutex);
  if (state_->sink) state_->sink->addCounts(event);
  event.add(state_->name + "_dropped", state_->dropped);
}

uint64_t SinkQueue::dropped() const {
  const std::lock_guard lock(state_->mutex);
  return state_->dropped;
}

}  // namespace kelvarin::listen
