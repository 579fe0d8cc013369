#pragma once

// The spectrum method's streaming detector, in the shape of the slope method's: samples
// in, in chunks of any size, at the stream's own rate; the values of each 3-second
// block and the occurrences out as soon as they are final. Fed whole or in pieces, it
// gives the same occurrences, and its memory does not grow with the stream.
//
// A candidate from the first stage becomes a detection when the second stage agrees,
// with the value 0..99 that the second stage's score gives (see valueOf). Detections of
// one pattern less than its length apart are one occurrence: the one with the higher
// value, then the earlier. An occurrence is final once no later candidate can come
// within its length.
//
// Heard early (EarlyHearing::On, early_probes.hpp), a detection at or above its
// threshold is told as soon as it is made, within half a second of the sound's end (a
// long sound's later by 2 % of its length), and each occurrence names the early
// events it confirms; the blocks and occurrences are the same as without.

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "base/threshold.hpp"
#include "detect/block_scorer.hpp"
#include "detect/detector.hpp"
#include "detect/early_events.hpp"
#include "detect/spectrum/pattern_sound.hpp"

namespace kelvarin::detect::spectrum {

// A value at or above it counts, for every pattern alike.
inline constexpr uint16_t DEFAULT_THRESHOLD = 55;
inline constexpr uint16_t MAX_THRESHOLD = kelvarin::MAX_THRESHOLD;
inline constexpr size_t MAX_PATTERNS = detect::MAX_PATTERNS;
// Blocks of the stream whose values a detector reports, as the slope method's.
inline constexpr uint32_t BLOCK_SECONDS = 3;

struct Pattern {
  std::string name;
  std::shared_ptr<const PatternSound> sound;
  uint16_t threshold = DEFAULT_THRESHOLD;
};

struct Occurrence {
  size_t pattern = 0;       // index in the detector's patterns
  int64_t startSample = 0;  // in the stream's samples, at its own rate
  int64_t endSample = 0;    // one past its last sample
  uint16_t value = 0;
  uint64_t block = 0;  // the 3-second block its start lies in
  double speed = 1;    // how much faster than the pattern it came
  friend bool operator==(const Occurrence&, const Occurrence&) = default;
};

struct Detections {
  // Each whole block's values: per pattern the best value of a detection starting in
  // it (0 for none) and that detection's start.
  std::vector<BlockValues> blocks;
  std::vector<Occurrence> occurrences;
  // From a detector that hears early: its early events, one `confirms` entry per
  // occurrence. An early event comes before the occurrence that confirms it.
  EarlyEvents early;
};

// The value of a second-stage score for a pattern: how far the score lies from the
// pattern's own background level towards a perfect match, in hundredths, 0 .. 99.
uint16_t valueOf(float score, float backgroundScore);
// The least score that has a value (rounded) of `value`.
float scoreOfValue(uint16_t value, float backgroundScore);

// What a detector scores on its way to the detections, for a picture of a scan: told
// as it is computed, on the thread that feeds the detector. It only looks: the
// detections are the same with or without one.
class ScoreObserver {
 public:
  virtual ~ScoreObserver() = default;
  // Every frame's (10 ms) first-stage score of a pattern, the best of its templates,
  // -1 .. 1, at the stream's sample where the pattern would start, in order.
  virtual void firstStageScore(size_t pattern, int64_t startSample, float score) = 0;
  // Each candidate the second stage has checked, whether it counts or not: its value and
  // start as an occurrence of it would have them.
  virtual void candidateValue(size_t pattern, int64_t startSample, uint16_t value) = 0;
};

class Detector {
 public:
  // Throws std::invalid_argument unless there are 1..MAX_PATTERNS patterns with a
  // sound each and thresholds of at most MAX_THRESHOLD, and the rate is not 0. Early
  // events are numbered from firstHeardId on.
  Detector(std::vector<Pattern> patterns, uint32_t rateHz, EarlyHearing early = EarlyHearing::Off,
           uint64_t firstHeardId = 1);
  ~Detector();
  Detector(Detector&&) noexcept;
  Detector& operator=(Detector&&) noexcept;

  // The next samples of the stream, mono, at the rate given.
  Detections feed(std::span<const float> samples);
  // The stream has ended: what it still holds is scored, the rest made final.
  Detections finish();
  // Compares the stream with other patterns from here on; the open occurrences are
  // made final now, with their indexes in the patterns so far, and the early events
  // still open withdrawn. Throws as the constructor does, and then changes nothing.
  Detections replacePatterns(std::vector<Pattern> patterns);

  // Tells `observer` (none: nullptr) what is scored from here on; it must outlive
  // the detector or be replaced before it goes.
  void observeScores(ScoreObserver* observer);

  const std::vector<Pattern>& patterns() const;
  uint32_t rateHz() const;
  uint64_t samplesFed() const;
  bool hearsEarly() const;
  // Until the stream has about this many samples, feeding makes nothing known: the next
  // block of a first stage, or the samples a candidate's second stage needs.
  uint64_t samplesUntilNews() const;
  uint64_t nextHeardId() const;

 private:
  class State;
  std::unique_ptr<State> state_;
};

void checkPatterns(std::span<const Pattern> patterns);

// How late an occurrence can come: once a feed has returned, every occurrence still to
// come starts less than this many of the stream's samples (at `rateHz`) before the end
// of the last block it has returned (an occurrence stays open until no detection within
// its pattern's length can come). A report in the order of starts writes what lies
// before that.
int64_t occurrenceLagSamples(std::span<const Pattern> patterns, uint32_t rateHz);

}  // namespace kelvarin::detect::spectrum
