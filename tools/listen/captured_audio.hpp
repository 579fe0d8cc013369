#pragma once

// The audio between the input's thread and the detection thread: chunks of samples as
// the detection method takes them (6144 Hz unsigned 8-bit mono for the slope method,
// mono floats at the input's own rate for the spectrum method), each stamped with
// where it lies in the stream and when its first sample was heard, through lock-free
// rings: one of samples, which sets how much is held, and one of the stamps. A stream
// or a file waits while the rings are full. A capture device never waits for
// detection: a chunk that finds them full is dropped and counted, and the next one
// that fits carries on at its own stream position, so the detection side sees where
// the gap is and starts afresh there.
//
// Detection says where in the stream it can next know something (waitUntil); a paced
// input hands its samples over when the stream gets there, and otherwise seldom
// (awaited, waitToHandOver), so that neither thread wakes for samples that change
// nothing.

#include <array>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <optional>
#include <span>
#include <string>

#include "base/constants.hpp"
#include "host/audio/ring_buffer.hpp"

namespace kelvarin::listen {

using WallClock = std::chrono::system_clock;

template <typename Sample>
struct CapturedChunkOf {
  static constexpr size_t CAPACITY = 512;  // 83 ms at 6144 Hz, 32 ms at 16 kHz
  uint64_t firstSample = 0;                // counting every sample the input delivered
  WallClock::time_point heardAt{};         // when samples[0] was heard
  uint16_t count = 0;
  std::array<Sample, CAPACITY> samples{};
  std::span<const Sample> view() const { return std::span(samples).first(count); }
};

// What does not depend on the samples' type: the stream's position and losses, its
// end, and the wake-ups between the two threads.
class CapturedStream {
 public:
  explicit CapturedStream(uint32_t rateHz) : rateHz_(rateHz) {}

  // The rate of the samples and of the stream positions.
  uint32_t rateHz() const { return rateHz_; }

  // Samples that the input lost before they reached us: the stream moves on by that
  // many, as for a dropped chunk.
  void skip(uint64_t samples);

  // Any thread: the input is over (its end, a failure, or a stop). Later deliveries
  // are ignored; detection takes what is in the ring and then sees the end.
  void end(std::optional<std::string> failure = std::nullopt);
  // Any thread: wakes a wait() even though no chunk came.
  void nudge();
  // Why the input ended, when it failed.
  std::optional<std::string> failure() const;
  bool ended() const { return ended_.load(std::memory_order_acquire); }

  // Input thread: the stream position detection waits for, when the stream has not
  // got there (none: detection is busy, or waits for nothing that samples bring).
  std::optional<uint64_t> awaited() const;
  // Input thread (one that chooses when to hand over): waits until `due`, until
  // detection awaits a position before `handOver` (where the input means the stream to
  // be at `due`), or until the input has ended. True when `due` came.
  bool waitToHandOver(std::chrono::steady_clock::time_point due, uint64_t handOver);
  // Detection waits, and nothing delivered since would wake it (for a test's clock).
  bool detectionIdle() const;

  uint64_t samplesDelivered() const { return position_.load(std::memory_order_relaxed); }
  uint64_t droppedSamples() const { return droppedSamples_.load(std::memory_order_relaxed); }
  // The deliveries that lost samples: dropped chunks in a row count once.
  uint64_t overruns() const { return overruns_.load(std::memory_order_relaxed); }

 protected:
  WallClock::duration samplesDuration(uint64_t samples) const;

  uint32_t rateHz_;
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
  // Detection waits in waitUntil, for changes_ to move from waitingSince_.
  std::atomic<bool> waiting_{false};
  std::atomic<uint32_t> waitingSince_{0};
  // The input's waitToHandOver: where it means the stream to be when it wakes (0: it
  // is not waiting there), and what wakes it sooner (detection awaiting a position
  // before that, the end).
  std::atomic<uint64_t> handOver_{0};
  std::mutex handOverMutex_;
  std::condition_variable handOverWake_;
  mutable std::mutex failureMutex_;
  std::optional<std::string> failure_;
};

template <typename Sample>
class CapturedAudioOf final : public CapturedStream {
 public:
  using Chunk = CapturedChunkOf<Sample>;
  // 85 s of sound at 6144 Hz (33 s at 16 kHz), however short the input's hand-overs:
  // detection that falls that far behind has stalled.
  static constexpr size_t DEFAULT_SAMPLES = 1024 * Chunk::CAPACITY;
  // A stamp for every chunk of at least this many samples fits beside them: shorter
  // hand-overs than that in a row fill the stamps first.
  static constexpr size_t SHORTEST_CHUNK = 64;

  // Holds `samples` samples (rounded up to a power of two).
  explicit CapturedAudioOf(size_t samples = DEFAULT_SAMPLES, uint32_t rateHz = SAMPLE_RATE);

  // The samples it holds at most.
  size_t capacity() const { return samples_.capacity(); }

  // Input thread (a device). Samples that follow the last ones delivered (or skipped);
  // heardAt is when the first of them was heard, the rest following at the rate.
  // Never waits; what does not fit is dropped and counted. Ignored once the input has
  // ended.
  void deliver(std::span<const Sample> samples, WallClock::time_point heardAt);
  // The same, but waits while the ring is full (a stream or a file, which loses
  // nothing by waiting). Returns false when the input was ended meanwhile.
  bool deliverWaiting(std::span<const Sample> samples, WallClock::time_point heardAt);

  // Detection thread: the chunks that are there, up to out.size(), without waiting.
  size_t take(std::span<Chunk> out);
  // Detection thread: waits until the stream has reached stream position `sample`
  // (where the next result can be final), the ring is half full, the input has ended,
  // or someone nudged. The input's thread wakes it only then, not at every chunk.
  void waitUntil(uint64_t sample);
  // The input has ended and everything it delivered has been taken.
  bool over() const;

 private:
  bool push(std::span<const Sample> samples, WallClock::time_point heardAt, bool wait);
  bool halfFull() const { return samples_.available() >= samples_.capacity() / 2; }

  // What a chunk says of its samples, which are in samples_ before it is in stamps_.
  struct Stamp {
    uint64_t firstSample = 0;
    WallClock::time_point heardAt{};
    uint16_t count = 0;
  };
  host::SpscRing<Sample> samples_;
  host::SpscRing<Stamp> stamps_;
};

// The slope method's: the card's samples.
using CapturedChunk = CapturedChunkOf<uint8_t>;
using CapturedAudio = CapturedAudioOf<uint8_t>;
// The spectrum method's: the sound at its own rate.
using CapturedSoundChunk = CapturedChunkOf<float>;
using CapturedSound = CapturedAudioOf<float>;

}  // namespace kelvarin::listen
