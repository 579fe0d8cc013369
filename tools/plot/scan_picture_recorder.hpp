#pragma once

// A scan's values and occurrences kept for its picture as they stream past, in the
// bounded memory of a ValueTimeline. Each block is one point: its value from the
// block's start (the slope method's value of the block, the spectrum method's best
// detection starting in it). Positions come at the method's rate and are drawn at
// 6144 Hz.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "base/constants.hpp"
#include "common/scan_pipeline.hpp"
#include "plot/scan_picture.hpp"
#include "plot/value_timeline.hpp"

namespace kelvarin::plot {

class ScanPictureRecorder final : public tools::ScanConsumer {
 public:
  // `positionRateHz`: the rate of the scan's positions (the spectrum method's are the
  // recording's own samples).
  explicit ScanPictureRecorder(size_t patternCount, uint32_t positionRateHz = SAMPLE_RATE);

  void block(const detect::BlockValues& values) override;
  void occurrence(const detect::Occurrence& occurrence) override;

  // Writes the picture of the scan once it has ended, `samples` long (at the rate of
  // the positions).
  void writePicture(const std::filesystem::path& file, const std::string& recordingName,
                    std::vector<ScanPicturePattern> patterns, uint64_t samples);

 private:
  int64_t drawn(int64_t sample) const;  // at 6144 Hz

  ValueTimeline timeline_;
  uint32_t positionRateHz_;
  uint64_t blocks_ = 0;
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
