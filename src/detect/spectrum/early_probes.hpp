#pragma once

// How the spectrum method hears a sound early (see detect/early_events.hpp). The first
// stage scores the stream a block of BLOCK_FRAMES frames (1.28 s) at a time, so a
// sound's candidate comes up to that long after its end, and its occurrence is final
// later still. Early probes are first stages of their own, fed the same frames but
// started PROBE_HOP_FRAMES, 2 x PROBE_HOP_FRAMES, ... frames later, so that one of them (or
// the detector's own) completes a block every PROBE_HOP_FRAMES: a sound's candidate
// comes within that of its window's end. A probe's candidate goes through the same
// second stage; at or above its threshold, it is heard. The detector's own first stage
// and second stage decide the occurrences, as without probes.
//
// A probe started later lacks the frames before its start, and its running sums start
// there: for the first FLOOR_FRAMES frames its floors differ, and its scores may differ
// from the detector's in their last bits. That changes only what is heard early; a
// heard sound that the occurrences do not bear out is withdrawn.
//
// Verdicts: the second stage's verdict on a candidate depends only on the pattern, the
// candidate (its frame, template and background) and the stream's samples, so a probe's
// verdict stands for the detector's own candidate when that is the same; the second
// stage runs once for both.

#include <cstdint>
#include <deque>
#include <memory>
#include <optional>
#include <vector>

#include "detect/spectrum/first_stage.hpp"
#include "detect/spectrum/second_stage.hpp"

namespace kelvarin::detect::spectrum {

// A third of a second: how often some first stage completes a block. Each probe costs
// what the first stage does (some 0.03 % of a core with three patterns); at 16 frames
// the listener would take over 0.3 % of a core.
inline constexpr size_t PROBE_HOP_FRAMES = 32;
static_assert(BLOCK_FRAMES % PROBE_HOP_FRAMES == 0);

class EarlyProbes {
 public:
  // Probes for the banks, the stream's frames counted from firstFrame (where the
  // detector's own first stage starts).
  EarlyProbes(const std::vector<const TemplateBank*>& banks, int64_t firstFrame);
  ~EarlyProbes();

  // Stream frame `frame`'s band powers; appends the candidates some probe made known,
  // with their frames in the stream's count.
  void addFrame(int64_t frame, const BandPowers& powers, std::vector<Candidate>& candidates);
  // The frames the stream needs for some first stage (a probe's or the detector's,
  // whose blocks end between the probes') to complete its next block.
  int64_t nextBlockEnd(int64_t framesAdded) const;

 private:
  struct Probe {
    std::unique_ptr<FirstStage> stage;
    int64_t from = 0;  // the stream frame that is its frame 0
  };
  std::vector<Probe> probes_;
  int64_t firstFrame_;
};

// Second-stage verdicts on recent candidates, so that a candidate that a probe and the
// detector's own first stage both make is verified once.
class VerdictCache {
 public:
  const Verdict* find(const Candidate& candidate) const;
  void add(const Candidate& candidate, const Verdict& verdict);
  // Forgets the candidates before `frame`.
  void forgetBefore(int64_t frame);

 private:
  struct Entry {
    Candidate candidate;
    Verdict verdict;
  };
  std::deque<Entry> entries_;  // in the order they were verified
};

}  // namespace kelvarin::detect::spectrum
