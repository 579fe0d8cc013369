#pragma once

// A scan's values and occurrences kept for its picture as they stream past, in the
// bounded memory of a ValueTimeline. Each block of the slope method is one point:
// its value from the block's start.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>

#include "common/scan_pipeline.hpp"
#include "detect/patterns.hpp"
#include "plot/value_timeline.hpp"

namespace kelvarin::plot {

class ScanPictureRecorder final : public tools::ScanConsumer {
 public:
  explicit ScanPictureRecorder(size_t patternCount);

  void block(const detect::BlockValues& values) override;
  void occurrence(const detect::Occurrence& occurrence) override;

  // Writes the picture of the scan once it has ended, `samples` long.
  void writePicture(const std::filesystem::path& file, const std::string& recordingName,
                    std::span<const detect::DetectorPattern> patterns, uint64_t samples);

 private:
  ValueTimeline timeline_;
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
