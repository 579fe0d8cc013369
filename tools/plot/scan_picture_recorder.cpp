#include "plot/scan_picture_recorder.hpp"

#include "common/report_formats.hpp"
#include "detect/stream_position.hpp"
#include "plot/scan_picture.hpp"

namespace kelvarin::plot {

ScanPictureRecorder::ScanPictureRecorder(size_t patternCount, uint32_t positionRateHz)
    : timeline_(patternCount), positionRateHz_(positionRateHz) {}

int64_t ScanPictureRecorder::drawn(int64_t sample) const {
  return positionRateHz_ == SAMPLE_RATE ? sample
                                        : tools::sampleAtRate(sample, SAMPLE_RATE, positionRateHz_);
}

void ScanPictureRecorder::block(const detect::BlockValues& values) {
  for (size_t p = 0; p < values.scores.size(); ++p) {
    timeline_.addPoint(p, detect::blockStartSample(values.block), values.scores[p].value);
  }
  blocks_ = values.block + 1;
}

void ScanPictureRecorder::occurrence(const detect::Occurrence& occurrence) {
  timeline_.addOccurrence(occurrence.pattern, drawn(occurrence.startSample), occurrence.value);
}

void ScanPictureRecorder::writePicture(const std::filesystem::path& file,
                                       const std::string& recordingName,
                                       std::vector<ScanPicturePattern> patterns, uint64_t samples) {
  timeline_.endSeries(detect::blockStartSample(blocks_));
  const ScanPicture picture{recordingName, std::move(patterns), &timeline_,
                            drawn(static_cast<int64_t>(samples))};
  writeScanPicture(file, picture);
}

void PictureTee::block(const detect::BlockValues& values) {
  if (recorder_) recorder_->block(values);
  next_.block(values);
}

void PictureTee::occurrence(const detect::Occurrence& occurrence) {
  if (recorder_) recorder_->occurrence(occurrence);
  next_.occurrence(occurrence);
}

}  // namespace kelvarin::plot
