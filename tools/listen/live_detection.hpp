#pragma once

// The detection thread: chunks from the captured audio into the detector, occurrences
// out as soon as they are final, with when they were heard and the audio around them.
// After a gap in the stream (chunks dropped because detection fell behind) it starts
// afresh on the fresh audio, as a comparison started there would.

#include <atomic>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "captured_audio.hpp"
#include "detect/detector.hpp"
#include "recent_audio.hpp"

namespace kelvarin::listen {

// One occurrence, final.
struct FoundSound {
  size_t pattern = 0;  // index in the patterns in use when it was found
  std::string name;
  uint16_t threshold = 0;
  uint16_t value = 0;
  int64_t startSample = 0;          // stream position; negative: under way when the stream began
  WallClock::time_point heardAt{};  // when its first sample was heard
  uint64_t block = 0;               // the block that found it, counted over the whole run
  // The sound and a second either side, as far as the stream holds them.
  int64_t audioFirstSample = 0;
  std::vector<uint8_t> audio;
};

// One block's values, as soon as it is scored.
struct ScoredBlock {
  uint64_t block = 0;               // counted over the whole run
  int64_t startSample = 0;          // its stream position
  WallClock::time_point heardAt{};  // when its first sample was heard
  std::vector<uint16_t> values;     // one per pattern in use, in order
};

// What the detection thread reports, on the detection thread.
class DetectionReports {
 public:
  virtual ~DetectionReports() = default;
  virtual void found(const FoundSound& sound) = 0;
  // For what draws the values over time (the page); most reports need none.
  virtual void scored(const ScoredBlock& block) { (void)block; }
  // The patterns given to replacePatterns are in use from here on.
  virtual void patternsReplaced(const std::vector<detect::DetectorPattern>& patterns) = 0;
};

class LiveDetection {
 public:
  // The sound's second either side in FoundSound::audio.
  static constexpr int64_t AUDIO_MARGIN_SAMPLES = SAMPLE_RATE;

  // Throws as detect::checkPatterns does.
  LiveDetection(std::vector<detect::DetectorPattern> patterns, DetectionReports& reports);

  // Until the input has ended and everything it delivered has been scored; then the
  // open occurrences are final. Samples short of a whole block are not scored.
  void run(CapturedAudio& audio);

  // Any thread: other patterns from the next chunk on (see Detector::replacePatterns).
  // Call audio.nudge() for a detection that waits for audio to see them at once.
  void replacePatterns(std::vector<detect::DetectorPattern> patterns);

  // Any thread, for reports.
  uint64_t blocksDone() const { return blocksDone_.load(std::memory_order_relaxed); }
  uint64_t occurrences() const { return occurrences_.load(std::memory_order_relaxed); }
  // Times the stream was started afresh after a gap.
  uint64_t restarts() const { return restarts_.load(std::memory_order_relaxed); }

 private:
  void take(const CapturedChunk& chunk);
  void startAfresh(int64_t atSample);
  void report(const detect::Detections& detections,
              const std::vector<detect::DetectorPattern>& patterns);
  void reportValues(const std::vector<detect::BlockValues>& blocks);
  void applyReplacement();

  DetectionReports& reports_;
  std::optional<detect::Detector> detector_;
  int64_t origin_ = 0;         // the stream position of the detector's first sample
  uint64_t blocksBefore_ = 0;  // blocks of the detectors before this one
  int64_t nextSample_ = 0;     // where the next chunk should start
  RecentAudio recent_;
  std::mutex replacementMutex_;
  std::optional<std::vector<detect::DetectorPattern>> replacement_;
  std::atomic<bool> replacementPending_{false};
  std::atomic<uint64_t> blocksDone_{0};
  std::atomic<uint64_t> occurrences_{0};
  std::atomic<uint64_t> restarts_{0};
};

}  // namespace kelvarin::listen
