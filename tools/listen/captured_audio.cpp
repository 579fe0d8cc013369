/*
 * Carries samples from an input thread to a detection thread through two rings, one of samples and
 * one of stamps that describe them. The input writes a chunk's samples and then its stamp;
 * detection reads the stamp and then that many samples. Each side sleeps on a counter the other
 * bumps: changes_ wakes detection, taken_ wakes an input waiting for room. Ending the stream bumps
 * both, and also wakes an input that sleeps until its next hand-over.
 */
#include "captured_audio.hpp"

#include <algorithm>

#include "base/constants.hpp"

namespace kelvarin::listen {

WallClock::duration CapturedStream::samplesDuration(uint64_t samples) const {
  return std::chrono::duration_cast<WallClock::duration>(
      std::chrono::duration<double>(static_cast<double>(samples) / rateHz_));
}

// The stamps are sized from the sample ring's real capacity, after rounding, so samples_ must stay
// declared before stamps_. The default 524288 samples give 8192 stamps.
template <typename Sample>
CapturedAudioOf<Sample>::CapturedAudioOf(size_t samples, uint32_t rateHz)
    : CapturedStream(rateHz), samples_(samples), stamps_(samples_.capacity() / SHORTEST_CHUNK) {}

template <typename Sample>
void CapturedAudioOf<Sample>::deliver(std::span<const Sample> samples,
                                      WallClock::time_point heardAt) {
  push(samples, heardAt, false);
}

template <typename Sample>
bool CapturedAudioOf<Sample>::deliverWaiting(std::span<const Sample> samples,
                                             WallClock::time_point heardAt) {
  return push(samples, heardAt, true);
}

// Cuts a delivery into chunks of at most Chunk::CAPACITY: 1200 samples become 512, 512 and 176,
// the second stamped as heard 512 samples after the first. Without wait, each chunk that does not
// fit is dropped on its own, and a later one may still go in.
template <typename Sample>
bool CapturedAudioOf<Sample>::push(std::span<const Sample> samples, WallClock::time_point heardAt,
                                   bool wait) {
  uint64_t position = position_.load(std::memory_order_relaxed);
  uint64_t done = 0;
  while (!samples.empty()) {
    if (ended_.load(std::memory_order_acquire)) return false;
    const Stamp chunk{position, heardAt + samplesDuration(done),
                      static_cast<uint16_t>(std::min(samples.size(), Chunk::CAPACITY))};
    for (;;) {
      // Read before the room is checked: if detection takes chunks between the check and the wait,
      // the counter has moved and the wait returns at once.
      const uint32_t takenBefore = taken_.load(std::memory_order_acquire);
      if (samples_.capacity() - samples_.available() >= chunk.count &&
          stamps_.available() < stamps_.capacity()) {
        // The samples go in before their stamp, because take reads as many samples as a stamp says
        // without checking that they are there.
        samples_.write(samples.first(chunk.count));
        stamps_.write(std::span(&chunk, 1));
        dropping_ = false;
        break;
      }
      if (!wait) {
        droppedSamples_.fetch_add(chunk.count, std::memory_order_relaxed);
        // Three dropped chunks of 512 in a row add 1536 dropped samples but one overrun.
        if (!dropping_) overruns_.fetch_add(1, std::memory_order_relaxed);
        dropping_ = true;
        break;
      }
      taken_.wait(takenBefore, std::memory_order_acquire);
      if (ended_.load(std::memory_order_acquire)) return false;
    }
    position += chunk.count;
    done += chunk.count;
    samples = samples.subspan(chunk.count);
    // Sequentially consistent with waitUntil's store of wakeAt_ and load of position_:
    // one of the two sides sees the other, so no wake-up is lost.
    position_.store(position, std::memory_order_seq_cst);
    // Half full wakes detection even when it awaits a far position, so the ring is emptied before
    // it overflows.
    if (position >= wakeAt_.load(std::memory_order_seq_cst) || halfFull()) nudge();
  }
  return true;
}

void CapturedStream::skip(uint64_t samples) {
  if (samples == 0) return;
  position_.fetch_add(samples, std::memory_order_seq_cst);
  droppedSamples_.fetch_add(samples, std::memory_order_relaxed);
  overruns_.fetch_add(1, std::memory_order_relaxed);
}

void CapturedStream::end(std::optional<std::string> failure) {
  {
    const std::lock_guard lock(failureMutex_);
    // The first end wins: a stop that follows a failure does not replace its reason.
    if (ended_.load(std::memory_order_relaxed)) return;
    failure_ = std::move(failure);
    ended_.store(true, std::memory_order_release);
  }
  // Wakes both sides: detection to see the end, a waiting input to give up.
  nudge();
  taken_.fetch_add(1, std::memory_order_release);
  taken_.notify_all();
  { const std::lock_guard lock(handOverMutex_); }
  // Passing through the mutex first means waitToHandOver has either seen ended_ or is already
  // asleep and gets this notification.
  handOverWake_.notify_all();
}

std::optional<uint64_t> CapturedStream::awaited() const {
  const uint64_t wanted = wakeAt_.load(std::memory_order_seq_cst);
  // wakeAt_ keeps its value after a wake-up, so a position already reached counts as nothing
  // awaited.
  if (wanted <= position_.load(std::memory_order_relaxed)) return std::nullopt;
  return wanted;
}

bool CapturedStream::waitToHandOver(std::chrono::steady_clock::time_point due, uint64_t handOver) {
  // Sequentially consistent with waitUntil's store of wakeAt_ and load of handOver_:
  // either this side sees the sooner position or that side wakes it.
  handOver_.store(handOver, std::memory_order_seq_cst);
  std::unique_lock lock(handOverMutex_);
  const bool woken = handOverWake_.wait_until(lock, due, [this, handOver] {
    const std::optional<uint64_t> wanted = awaited();
    return ended() || (wanted && *wanted < handOver);
  });
  // With 0 here no position is sooner, so waitUntil skips the notification.
  handOver_.store(0, std::memory_order_relaxed);
  return !woken;
}

bool CapturedStream::detectionIdle() const {
  // A changed counter means detection has been woken, even if its thread has not yet run to clear
  // waiting_.
  return waiting_.load(std::memory_order_seq_cst) &&
         changes_.load(std::memory_order_seq_cst) == waitingSince_.load(std::memory_order_seq_cst);
}

template <typename Sample>
size_t CapturedAudioOf<Sample>::take(std::span<Chunk> out) {
  size_t count = 0;
  Stamp stamp;
  while (count < out.size() && stamps_.read(std::span(&stamp, 1), Stamp{}) == 1) {
    Chunk& chunk = out[count++];
    chunk.firstSample = stamp.firstSample;
    chunk.heardAt = stamp.heardAt;
    chunk.count = stamp.count;
    samples_.read(std::span(chunk.samples).first(stamp.count), Sample{});
  }
  // Nothing taken frees no room, so a waiting input is left asleep.
  if (count == 0) return 0;
  taken_.fetch_add(1, std::memory_order_release);
  taken_.notify_one();
  return count;
}

template <typename Sample>
void CapturedAudioOf<Sample>::waitUntil(uint64_t sample) {
  wakeAt_.store(sample, std::memory_order_seq_cst);
  // Read after wakeAt_ is set and before the conditions are checked: any nudge from here on
  // changes the counter, and the wait below does not sleep through it. A nudge also ends the wait
  // early, so callers cannot take the position as reached.
  const uint32_t seen = changes_.load(std::memory_order_seq_cst);
  if (position_.load(std::memory_order_seq_cst) >= sample || halfFull() ||
      ended_.load(std::memory_order_acquire)) {
    return;
  }
  // An input that means to hand over only later hears that it is awaited sooner.
  if (sample < handOver_.load(std::memory_order_seq_cst)) {
    { const std::lock_guard lock(handOverMutex_); }
    handOverWake_.notify_one();
  }
  waitingSince_.store(seen, std::memory_order_seq_cst);
  waiting_.store(true, std::memory_order_seq_cst);
  changes_.wait(seen, std::memory_order_acquire);
  waiting_.store(false, std::memory_order_seq_cst);
}

void CapturedStream::nudge() {
  changes_.fetch_add(1, std::memory_order_release);
  changes_.notify_all();
}

template <typename Sample>
bool CapturedAudioOf<Sample>::over() const {
  // ended_ is read first; looking at the ring first could miss a chunk that arrived just before
  // the end.
  return ended_.load(std::memory_order_acquire) && stamps_.available() == 0;
}

std::optional<std::string> CapturedStream::failure() const {
  const std::lock_guard lock(failureMutex_);
  return failure_;
}

// The member templates are defined in this source file, so another sample type needs its own line
// here.
template class CapturedAudioOf<uint8_t>;
template class CapturedAudioOf<float>;

}  // namespace kelvarin::listen
