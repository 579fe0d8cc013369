#pragma once

// The audio between the input's thread and the detection thread: chunks of 6144 Hz
// unsigned 8-bit mono samples, each stamped with where it lies in the stream and when
// its first sample was heard, through a lock-free ring. A stream or a file waits
// while the ring is full. A capture device never waits for detection: a chunk that
// finds the ring full is dropped and counted, and the next one that fits carries on
// at its own stream position, so the detection side sees where the gap is and starts
// afresh there.

#include <array>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <mutex>
#include <optional>
#include <span>
#include <string>

#include "host/audio/ring_buffer.hpp"

namespace kelvarin::listen {

using WallClock = std::chrono::system_clock;

struct CapturedChunk {
  static constexpr size_t CAPACITY = 512;  // 83 ms at 6144 Hz
  uint64_t firstSample = 0;                // counting every sample the input delivered
  WallClock::time_point heardAt{};         // when samples[0] was heard
  uint16_t count = 0;
  std::array<uint8_t, CAPACITY> samples{};
  std::span<const uint8_t> view() const { return std::span(samples).first(count); }
};

class CapturedAudio {
 public:
  // 1024 chunks, 85 s of sound: detection that falls that far behind has stalled.
  static constexpr size_t DEFAULT_CHUNKS = 1024;

  explicit CapturedAudio(size_t chunks = DEFAULT_CHUNKS);

  // Input thread (a device). Samples that follow the last ones delivered (or skipped);
  // heardAt is when the first of them was heard, the rest following at 6144 Hz. Never
  // waits; what does not fit is dropped and counted. Ignored once the input has ended.
  void deliver(std::span<const uint8_t> samples, WallClock::time_point heardAt);
  // The same, but waits while the ring is full (a stream or a file, which loses
  // nothing by waiting). Returns false when the input was ended meanwhile.
  bool deliverWaiting(std::span<const uint8_t> samples, WallClock::time_point heardAt);
  // Samples that the input lost before they reached us: the stream moves on by that
  // many, as for a dropped chunk.
  void skip(uint64_t samples);

  // Any thread: the input is over (its end, a failure, or a stop). Later deliveries
  // are ignored; detection takes what is in the ring and then sees the end.
  void end(std::optional<std::string> failure = std::nullopt);

  // Detection thread: the chunks that are there, up to out.size(), without waiting.
  size_t take(std::span<CapturedChunk> out);
  // Detection thread: waits until the stream has reached stream position `sample`
  // (where the next block is whole), the ring is half full, the input has ended, or
  // someone nudged. The input's thread wakes it only then, not at every chunk.
  void waitUntil(uint64_t sample);
  // Any thread: wakes a wait() even though no chunk came.
  void nudge();
  // The input has ended and everything it delivered has been taken.
  bool over() const;
  // Why the input ended, when it failed.
  std::optional<std::string> failure() const;

  uint64_t samplesDelivered() const { return position_.load(std::memory_order_relaxed); }
  uint64_t droppedSamples() const { return droppedSamples_.load(std::memory_order_relaxed); }
  // The deliveries that lost samples: dropped chunks in a row count once.
  uint64_t overruns() const { return overruns_.load(std::memory_order_relaxed); }

 private:
  bool push(std::span<const uint8_t> samples, WallClock::time_point heardAt, bool wait);

  host::SpscRing<CapturedChunk> ring_;
  std::atomic<uint64_t> position_{0};  // written by the input thread only
  std::atomic<uint64_t> droppedSamples_{0};
  std::atomic<uint64_t> overruns_{0};
  bool dropping_ = false;  // the last delivery lost samples (input thread)
  // Bumped and notified: the stream reached wakeAt_, the ring half full, the end, a
  // nudge (woken: detection); chunks taken, the end (woken: an input that waits).
  std::atomic<uint32_t> changes_{0};
  std::atomic<uint64_t> wakeAt_{0};
  std::atomic<uint32_t> taken_{0};
  std::atomic<bool> ended_{false};
  mutable std::mutex failureMutex_;
  std::optional<std::string> failure_;
};

}  // namespace kelvarin::listen
