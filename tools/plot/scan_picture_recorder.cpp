#include "plot/scan_picture_recorder.hpp"

#include "detect/stream_position.hpp"
#include "plot/scan_picture.hpp"

namespace kelvarin::plot {

ScanPictureRecorder::ScanPictureRecorder(size_t patternCount) : timeline_(patternCount) {}

void ScanPictureRecorder::block(const detect::BlockValues& values) {
  for (size_t p = 0; p < values.scores.size(); ++p) {
    timeline_.addPoint(p, detect::blockStartSample(values.block), values.scores[p].value);
  }
  blocks_ = values.block + 1;
}

void ScanPictureRecorder::occurrence(const detect::Occurrence& occurrence) {
  timeline_.addOccurrence(occurrence.pattern, occurrence.startSample, occurrence.value);
}

void ScanPictureRecorder::writePicture(const std::filesystem::path& file,
                                       const std::string& recordingName,
                                       std::span<const detect::DetectorPattern> patterns,
                                       uint64_t samples) {
  timeline_.endSeries(detect::blockStartSample(blocks_));
  ScanPicture picture{recordingName, {}, &timeline_, static_cast<int64_t>(samples)};
  for (const detect::DetectorPattern& pattern : patterns) {
    picture.patterns.push_back({pattern.name, pattern.threshold});
  }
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
