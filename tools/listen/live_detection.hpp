#pragma once

// The detection thread: chunks from the captured audio into the detector, early events
// as soon as a sound is heard (the slope method: within a third of a second of its
// end; the spectrum method: within half a second), occurrences as soon as they are
// final, with when they were heard and the audio around them, and every early event
// settled: confirmed by its occurrence, or withdrawn. After a gap in the stream
// (chunks dropped because detection fell behind) it starts afresh on the fresh audio,
// as a comparison started there would. Written once for both detection methods
// (listening_methods.hpp).

#include <atomic>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "captured_audio.hpp"
#include "listening_methods.hpp"
#include "recent_audio.hpp"

namespace kelvarin::listen {

// The audio of a match: the card's samples (the slope method), or the sound at the
// stream's rate (the spectrum method).
using MatchAudio = std::variant<std::vector<uint8_t>, std::vector<float>>;

// What the events say of a sound, heard early or found. Positions count at rateHz.
struct SoundReport {
  size_t pattern = 0;  // index in the patterns in use when it was heard or found
  std::string name;
  uint16_t threshold = 0;
  uint16_t value = 0;
  int64_t startSample = 0;          // stream position; negative: under way when the stream began
  int64_t endSample = 0;            // one past its end
  WallClock::time_point heardAt{};  // when its first sample was heard
  uint32_t rateHz = SAMPLE_RATE;    // of the positions (and a match's audio)
};

// A sound heard early (detect/early_events.hpp), before its occurrence is final.
struct HeardSound : SoundReport {
  uint64_t id = 0;  // 1, 2, ... over the whole run
};

// Why an early event was withdrawn (reasonText: in this order).
enum class WithdrawnBecause {
  NoOccurrence,      // the blocks that judge it fell short of the threshold
  InputEnded,        // the stream ended before they were whole
  PatternsReplaced,  // its pattern was replaced before then
  InputGap,          // the stream started afresh after a gap
};
const char* reasonText(WithdrawnBecause reason);

// One occurrence, final.
struct FoundSound : SoundReport {
  uint64_t block = 0;  // the block that found it, counted over the whole run
  // The sound and a second either side, as far as the stream holds them.
  int64_t audioFirstSample = 0;
  MatchAudio audio;
  std::vector<uint64_t> confirms;  // the early events it confirms (none: heard only now)
};

// One block's values, as soon as it is scored.
struct ScoredBlock {
  uint64_t block = 0;       // counted over the whole run
  int64_t startSample = 0;  // its stream position, at rateHz
  uint32_t rateHz = SAMPLE_RATE;
  WallClock::time_point heardAt{};  // when its first sample was heard
  std::vector<uint16_t> values;     // one per pattern in use, in order
};

// A pattern as the events name it.
struct PatternInUse {
  std::string name;
  uint16_t threshold = 0;
};

template <typename Pattern>
std::vector<PatternInUse> patternsInUse(const std::vector<Pattern>& patterns) {
  std::vector<PatternInUse> inUse;
  for (const Pattern& pattern : patterns) inUse.push_back({pattern.name, pattern.threshold});
  return inUse;
}

// What the detection thread reports, on the detection thread.
class DetectionReports {
 public:
  virtual ~DetectionReports() = default;
  // Early events; a report that tells only final occurrences needs none.
  virtual void heard(const HeardSound& sound) { (void)sound; }
  virtual void found(const FoundSound& sound) = 0;
  virtual void withdrawn(const HeardSound& sound, WithdrawnBecause reason) {
    (void)sound;
    (void)reason;
  }
  // For what draws the values over time (the page); most reports need none.
  virtual void scored(const ScoredBlock& block) { (void)block; }
  // The patterns given to replacePatterns are in use from here on.
  virtual void patternsReplaced(const std::vector<PatternInUse>& patterns) = 0;
};

// The counts of a detection, for the status and stopped events; any thread.
class DetectionCounts {
 public:
  uint64_t blocksDone() const { return blocksDone_.load(std::memory_order_relaxed); }
  uint64_t occurrences() const { return occurrences_.load(std::memory_order_relaxed); }
  uint64_t heardCount() const { return heard_.load(std::memory_order_relaxed); }
  uint64_t withdrawnCount() const { return withdrawn_.load(std::memory_order_relaxed); }
  // Times the stream was started afresh after a gap.
  uint64_t restarts() const { return restarts_.load(std::memory_order_relaxed); }

 protected:
  std::atomic<uint64_t> blocksDone_{0};
  std::atomic<uint64_t> occurrences_{0};
  std::atomic<uint64_t> heard_{0};
  std::atomic<uint64_t> withdrawn_{0};
  std::atomic<uint64_t> restarts_{0};
};

template <typename Method>
class LiveDetectionOf final : public DetectionCounts {
 public:
  using Pattern = typename Method::Pattern;
  using Sample = typename Method::Sample;
  // The sound's second either side in FoundSound::audio.
  static constexpr int64_t AUDIO_MARGIN_SECONDS = 1;

  // A stream at `rateHz`. Throws as the method's checkPatterns does.
  LiveDetectionOf(std::vector<Pattern> patterns, DetectionReports& reports,
                  uint32_t rateHz = SAMPLE_RATE);

  // Until the input has ended and everything it delivered has been scored; then the
  // open occurrences are final.
  void run(CapturedAudioOf<Sample>& audio);

  // Any thread: other patterns from the next chunk on (see Detector::replacePatterns).
  // Call audio.nudge() for a detection that waits for audio to see them at once.
  void replacePatterns(std::vector<Pattern> patterns);

 private:
  void take(const CapturedChunkOf<Sample>& chunk);
  void startAfresh(int64_t atSample);
  void report(const typename Method::Detections& detections, const std::vector<Pattern>& patterns,
              WithdrawnBecause because);
  void reportValues(const std::vector<detect::BlockValues>& blocks);
  SoundReport soundReport(size_t pattern, uint16_t value, int64_t startSample, int64_t endSample,
                          const std::vector<Pattern>& patterns) const;
  HeardSound heardSound(const detect::Heard& heard, const std::vector<Pattern>& patterns) const;
  void applyReplacement();

  DetectionReports& reports_;
  uint32_t rateHz_;
  std::optional<typename Method::Detector> detector_;
  int64_t origin_ = 0;         // the stream position of the detector's first sample
  uint64_t blocksBefore_ = 0;  // blocks of the detectors before this one
  int64_t nextSample_ = 0;     // where the next chunk should start
  RecentAudioOf<Sample> recent_;
  std::mutex replacementMutex_;
  std::optional<std::vector<Pattern>> replacement_;
  std::atomic<bool> replacementPending_{false};
};

using LiveDetection = LiveDetectionOf<SlopeListening>;
using LiveSpectrumDetection = LiveDetectionOf<SpectrumListening>;

}  // namespace kelvarin::listen
