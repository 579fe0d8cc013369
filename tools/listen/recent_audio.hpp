#pragma once

// The last seconds of the stream on the detection side: their samples, for the audio
// of a match, and when each stretch of them was heard, for an occurrence's wall time.

#include <cstdint>
#include <deque>
#include <span>
#include <vector>

#include "captured_audio.hpp"

namespace kelvarin::listen {

class RecentAudio {
 public:
  // Keeps at least `samples` samples (and the times of the chunks that hold them).
  explicit RecentAudio(size_t samples);

  // The next chunk. One that does not follow the last starts the history afresh.
  void append(const CapturedChunk& chunk);

  // When the sample at stream position `sample` was heard: from the chunk that held
  // it, or, before the oldest kept, counted back from that at 6144 Hz (a sound under
  // way when the stream began starts before its first sample). Needs a chunk.
  WallClock::time_point heardAt(int64_t sample) const;

  // The samples from..to - 1 that are kept; those outside are left out.
  std::vector<uint8_t> samples(int64_t from, int64_t to) const;

  // The stream position of the oldest sample kept.
  int64_t keptFrom() const { return firstKept_; }

 private:
  struct Anchor {
    int64_t firstSample;
    WallClock::time_point heardAt;
  };
  size_t keep_;
  std::deque<uint8_t> samples_;
  int64_t firstKept_ = 0;  // the stream position of samples_.front()
  std::deque<Anchor> anchors_;
};

}  // namespace kelvarin::listen
