#include "captured_audio.hpp"

#include <algorithm>

#include "base/constants.hpp"

namespace kelvarin::listen {

WallClock::duration CapturedStream::samplesDuration(uint64_t samples) const {
  return std::chrono::duration_cast<WallClock::duration>(
      std::chrono::duration<double>(static_cast<double>(samples) / rateHz_));
}

template <typename Sample>
CapturedAudioOf<Sample>::CapturedAudioOf(size_t chunks, uint32_t rateHz)
    : CapturedStream(rateHz), ring_(chunks) {}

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

template <typename Sample>
bool CapturedAudioOf<Sample>::push(std::span<const Sample> samples, WallClock::time_point heardAt,
                                   bool wait) {
  uint64_t position = position_.load(std::memory_order_relaxed);
  uint64_t done = 0;
  while (!samples.empty()) {
    if (ended_.load(std::memory_order_acquire)) return false;
    Chunk chunk;
    chunk.firstSample = position;
    chunk.heardAt = heardAt + samplesDuration(done);
    chunk.count = static_cast<uint16_t>(std::min(samples.size(), Chunk::CAPACITY));
    std::copy_n(samples.begin(), chunk.count, chunk.samples.begin());
    for (;;) {
      const uint32_t takenBefore = taken_.load(std::memory_order_acquire);
      if (ring_.available() < ring_.capacity()) {
        ring_.write(std::span(&chunk, 1));
        dropping_ = false;
        break;
      }
      if (!wait) {
        droppedSamples_.fetch_add(chunk.count, std::memory_order_relaxed);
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
    if (position >= wakeAt_.load(std::memory_order_seq_cst) ||
        ring_.available() >= ring_.capacity() / 2) {
      nudge();
    }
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
    if (ended_.load(std::memory_order_relaxed)) return;
    failure_ = std::move(failure);
    ended_.store(true, std::memory_order_release);
  }
  // Wakes both sides: detection to see the end, a waiting input to give up.
  nudge();
  taken_.fetch_add(1, std::memory_order_release);
  taken_.notify_all();
}

template <typename Sample>
size_t CapturedAudioOf<Sample>::take(std::span<Chunk> out) {
  const size_t count = std::min(out.size(), ring_.available());
  if (count == 0) return 0;
  ring_.read(out.first(count), Chunk{});
  taken_.fetch_add(1, std::memory_order_release);
  taken_.notify_one();
  return count;
}

template <typename Sample>
void CapturedAudioOf<Sample>::waitUntil(uint64_t sample) {
  wakeAt_.store(sample, std::memory_order_seq_cst);
  const uint32_t seen = changes_.load(std::memory_order_seq_cst);
  if (position_.load(std::memory_order_seq_cst) >= sample ||
      ring_.available() >= ring_.capacity() / 2 || ended_.load(std::memory_order_acquire)) {
    return;
  }
  changes_.wait(seen, std::memory_order_acquire);
}

void CapturedStream::nudge() {
  changes_.fetch_add(1, std::memory_order_release);
  changes_.notify_all();
}

template <typename Sample>
bool CapturedAudioOf<Sample>::over() const {
  return ended_.load(std::memory_order_acquire) && ring_.available() == 0;
}

std::optional<std::string> CapturedStream::failure() const {
  const std::lock_guard lock(failureMutex_);
  return failure_;
}

template class CapturedAudioOf<uint8_t>;
template class CapturedAudioOf<float>;

}  // namespace kelvarin::listen
