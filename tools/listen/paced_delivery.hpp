#pragma once

// A recording played at the pace it was recorded: its samples handed over when the
// stream reaches the position that detection waits for (the end of a block, an early
// check), and otherwise once in a while. Detection learns nothing from samples before
// that position, so both threads sleep through them, and what it waits for reaches it
// the moment the recording gets there.

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "captured_audio.hpp"

namespace kelvarin::listen {

// The longest a paced recording keeps its samples while detection waits for nothing
// sooner. Its samples are stamped as heard when they were played all the same, so this
// bounds only how far the stream's position (in the status events) lags; each hand-over
// is a wake-up of the input's thread, and at twice a second they cost the listener
// more than a tenth of its CPU time (listen_bench). Half a block: the block's end, which
// detection awaits, is the next hand-over after one of these.
inline constexpr double PACED_HAND_OVER_SECONDS = 1.5;

// The pace of the wall clock, from `start` on (the first sample heard then).
class SteadyPace {
 public:
  explicit SteadyPace(std::chrono::steady_clock::time_point start) : start_(start) {}
  // Waits until `intoStream` after the start (see CapturedStream::waitToHandOver).
  template <typename Duration>
  bool waitUntil(Duration intoStream, uint64_t handOver, CapturedStream& audio) const {
    return audio.waitToHandOver(
        start_ + std::chrono::duration_cast<std::chrono::steady_clock::duration>(intoStream),
        handOver);
  }

 private:
  std::chrono::steady_clock::time_point start_;
};

// Reads with `read` (a span to fill; fewer samples than asked: the stream's end) and
// hands over at `pace` (a SteadyPace, or a test's clock with the same waitUntil),
// stamped as heard from `startedAt` on. Returns false when the input was ended
// meanwhile, true at the stream's end (which the caller tells `audio`).
template <typename Sample, typename Read, typename Pace>
bool deliverPaced(Read&& read, CapturedAudioOf<Sample>& audio, const Pace& pace,
                  WallClock::time_point startedAt) {
  const uint32_t rateHz = audio.rateHz();
  const auto timeOf = [rateHz](uint64_t samples) {
    return std::chrono::duration<double>(static_cast<double>(samples) / rateHz);
  };
  std::vector<Sample> held(
      std::max<size_t>(1, static_cast<size_t>(PACED_HAND_OVER_SECONDS * rateHz)));
  size_t heldCount = 0;  // read, not yet handed over: held[0, heldCount)
  bool lastRead = false;
  uint64_t position = 0;
  for (;;) {
    if (heldCount == 0) {
      if (lastRead) return true;
      heldCount = read(std::span<Sample>(held));
      if (heldCount == 0) return true;
      lastRead = heldCount < held.size();
    }
    uint64_t handOver = position + heldCount;
    if (const std::optional<uint64_t> awaited = audio.awaited()) {
      handOver = std::min(handOver, *awaited);
    }
    // Woken sooner: detection awaits an earlier position, or the input ended.
    if (!pace.waitUntil(timeOf(handOver), handOver, audio)) {
      if (audio.ended()) return false;
      continue;
    }
    const auto count = static_cast<size_t>(handOver - position);
    const std::span<const Sample> due = std::span(held).first(count);
    const WallClock::time_point heardAt =
        startedAt + std::chrono::duration_cast<WallClock::duration>(timeOf(position));
    if (!audio.deliverWaiting(due, heardAt)) return false;
    std::copy(held.begin() + static_cast<std::ptrdiff_t>(count),
              held.begin() + static_cast<std::ptrdiff_t>(heldCount), held.begin());
    heldCount -= count;
    position = handOver;
  }
}

}  // namespace kelvarin::listen
