#pragma once

// The last seconds of the stream on the detection side: their samples, for the audio
// of a match, and when each stretch of them was heard, for an occurrence's wall time.

#include <cstdint>
#include <deque>
#include <span>
#include <vector>

#include "base/constants.hpp"
#include "captured_audio.hpp"

namespace kelvarin::listen {

template <typename Sample>
class RecentAudioOf {
 public:
  // Keeps at least `samples` samples (and the times of the chunks that hold them), of
  // a stream at `rateHz`.
  explicit RecentAudioOf(size_t samples, uint32_t rateHz = SAMPLE_RATE);

  // The next chunk. One that does not follow the last starts the history afresh.
  void append(const CapturedChunkOf<Sample>& chunk);

  // When the sample at stream position `sample` was heard: from the chunk that held
  // it, or, before the oldest kept, counted back from that at the stream's rate (a
  // sound under way when the stream began starts before its first sample). Needs a
  // chunk.
  WallClock::time_point heardAt(int64_t sample) const;

  // The samples from..to - 1 that are kept; those outside are left out.
  std::vector<Sample> samples(int64_t from, int64_t to) const;

  // The stream position of the oldest sample kept.
  int64_t keptFrom() const { return firstKept_; }

 private:
  struct Anchor {
    int64_t firstSample;
    WallClock::time_point heardAt;
  };
  size_t keep_;
  uint32_t rateHz_;
  std::deque<Sample> samples_;
  int64_t firstKept_ = 0;  // the stream position of samples_.front()
  std::deque<Anchor> anchors_;
};

using RecentAudio = RecentAudioOf<uint8_t>;

}  // namespace kelvarin::listen
