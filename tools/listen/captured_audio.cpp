#include "captured_audio.hpp"

#include <algorithm>

#include "base/constants.hpp"

namespace kelvarin::listen {

namespace {

WallClock::duration samplesDuration(uint64_t samples) {
  return std::chrono::duration_cast<WallClock::duration>(
      std::chrono::duration<double>(static_cast<double>(samples) / SAMPLE_RATE));
}

}  // namespace

CapturedAudio::CapturedAudio(size_t chunks) : ring_(chunks) {}

void CapturedAudio::deliver(std::span<const uint8_t> samples, WallClock::time_point heardAt) {
  push(samples, heardAt, false);
}

bool CapturedAudio::deliverWaiting(std::span<const uint8_t> samples,
                                   WallClock::time_point heardAt) {
  return push(samples, heardAt, true);
}

bool CapturedAudio::push(std::span<const uint8_t> samples, WallClock::time_point heardAt,
                         bool wait) {
  uint64_t position = position_.load(std::memory_order_relaxed);
  uint64_t done = 0;
  while (!samples.empty()) {
    if (ended_.load(std::memory_order_acquire)) return false;
    CapturedChunk chunk;
    chunk.firstSample = position;
    chunk.heardAt = heardAt + samplesDuration(done);
    chunk.count = static_cast<uint16_t>(std::min(samples.size(), CapturedChunk::CAPACITY));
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

void CapturedAudio::skip(uint64_t samples) {
  if (samples == 0) return;
  position_.fetch_add(samples, std::memory_order_seq_cst);
  droppedSamples_.fetch_add(samples, std::memory_order_relaxed);
  overruns_.fetch_add(1, std::memory_order_relaxed);
}

void CapturedAudio::end(std::optional<std::string> failure) {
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

size_t CapturedAudio::take(std::span<CapturedChunk> out) {
  const size_t count = std::min(out.size(), ring_.available());
  if (count == 0) return 0;
  ring_.read(out.first(count), CapturedChunk{});
  taken_.fetch_add(1, std::memory_order_release);
  taken_.notify_one();
  return count;
}

void CapturedAudio::waitUntil(uint64_t sample) {
  wakeAt_.store(sample, std::memory_order_seq_cst);
  const uint32_t seen = changes_.load(std::memory_order_seq_cst);
  if (position_.load(std::memory_order_seq_cst) >= sample ||
      ring_.available() >= ring_.capacity() / 2 || ended_.load(std::memory_order_acquire)) {
    return;
  }
  changes_.wait(seen, std::memory_order_acquire);
}

void CapturedAudio::nudge() {
  changes_.fetch_add(1, std::memory_order_release);
  changes_.notify_all();
}

bool CapturedAudio::over() const {
  return ended_.load(std::memory_order_acquire) && ring_.available() == 0;
}

std::optional<std::string> CapturedAudio::failure() const {
  const std::lock_guard lock(failureMutex_);
  return failure_;
}

}  // namespace kelvarin::listen
