#pragma once

// A scan's values and occurrences kept for its picture as they stream past, in the
// bounded memory of a ValueTimeline. For the slope method each block is one point:
// its value from the block's start. For the spectrum method, the scores the detector
// computes on the way (detect::spectrum::ScoreObserver): its first-stage score every
// 10 ms and the value of each candidate its second stage checked, at their starts;
// its block values, the best of those, add nothing. Positions come at the method's
// rate and are drawn at 6144 Hz.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "base/constants.hpp"
#include "common/scan_pipeline.hpp"
#include "detect/spectrum/detector.hpp"
#include "plot/scan_picture.hpp"
#include "plot/value_timeline.hpp"

namespace kelvarin::plot {

class ScanPictureRecorder final : public tools::ScanConsumer,
                                  public detect::spectrum::ScoreObserver {
 public:
  // `positionRateHz`: the rate of the scan's positions (the spectrum method's are the
  // recording's own samples). With ScanValues::spectrum the values come through the
  // detector's observer, not the blocks.
  explicit ScanPictureRecorder(size_t patternCount, uint32_t positionRateHz = SAMPLE_RATE,
                               ScanValues values = ScanValues::blocks);

  void block(const detect::BlockValues& values) override;
  void occurrence(const detect::Occurrence& occurrence) override;
  void firstStageScore(size_t pattern, int64_t startSample, float score) override;
  void candidateValue(size_t pattern, int64_t startSample, uint16_t value) override;

  // Writes the picture of the scan once it has ended, `samples` long (at the rate of
  // the positions).
  void writePicture(const std::filesystem::path& file, const std::string& recordingName,
                    std::vector<ScanPicturePattern> patterns, uint64_t samples);

 private:
  int64_t drawn(int64_t sample) const;  // at 6144 Hz

  size_t patternCount_;
  ScanValues values_;
  ValueTimeline timeline_;
  uint32_t positionRateHz_;
  uint64_t blocks_ = 0;
  std::vector<int64_t> lastScoreAt_;  // per pattern, at the position's rate
};

// Hands what a scan gives to its consumer and, when there is one, to a recorder.
class PictureTee final : public tools::ScanConsumer {
 public:
  PictureTee(tools::ScanConsumer& next, ScanPictureRecorder* recorder)
      : next_(next), recorder_(recorder) {}
  void block(const detect::BlockValues& values) override;
  void occurrence(const detect::Occurrence& occurrence) override;
  void progress(uint64_t samplesDone, std::optional<uint64_t> samplesExpected) override {
    next_.progress(samplesDone, samplesExpected);
  }

 private:
  tools::ScanConsumer& next_;
  ScanPictureRecorder* recorder_;
};

}  // namespace kelvarin::plot
