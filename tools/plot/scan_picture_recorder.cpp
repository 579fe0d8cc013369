/*
 * Collects a scan's values in a ValueTimeline while the scan runs and draws the picture once it
 * has ended. The chosen ScanValues decides which callbacks store anything: block() in one mode,
 * firstStageScore() and candidateValue() in the other, while occurrences are kept in both.
 * writePicture() has to come last, as it first closes the held series so that their final values
 * reach their ends. PictureTee sits in front of a scan's real consumer and feeds both.
 */
#include "plot/scan_picture_recorder.hpp"

#include <algorithm>
#include <cmath>

#include "common/report_formats.hpp"
#include "detect/spectrum/analysis.hpp"
#include "detect/stream_position.hpp"
#include "plot/scan_picture.hpp"

namespace kelvarin::plot {

namespace spectrum = detect::spectrum;

// The spectrum mode needs two series per pattern, its candidates' values and its scores. A last
// score at -1 means that none has come yet.
ScanPictureRecorder::ScanPictureRecorder(size_t patternCount, uint32_t positionRateHz,
                                         ScanValues values)
    : patternCount_(patternCount),
      values_(values),
      timeline_(values == ScanValues::spectrum ? 2 * patternCount : patternCount),
      positionRateHz_(positionRateHz),
      lastScoreAt_(patternCount, -1) {}

int64_t ScanPictureRecorder::drawn(int64_t sample) const {
  return positionRateHz_ == SAMPLE_RATE ? sample
                                        : tools::sampleAtRate(sample, SAMPLE_RATE, positionRateHz_);
}

void ScanPictureRecorder::block(const detect::BlockValues& values) {
  // One past the latest block, so that its start is the end of the last block's time when
  // writePicture() closes the series.
  blocks_ = values.block + 1;
  if (values_ != ScanValues::blocks) return;
  for (size_t p = 0; p < values.scores.size(); ++p) {
    timeline_.addPoint(p, detect::blockStartSample(values.block), values.scores[p].value);
  }
}

void ScanPictureRecorder::occurrence(const detect::Occurrence& occurrence) {
  timeline_.addOccurrence(occurrence.pattern, drawn(occurrence.startSample), occurrence.value);
}

void ScanPictureRecorder::firstStageScore(size_t pattern, int64_t startSample, float score) {
  if (values_ != ScanValues::spectrum || pattern >= patternCount_) return;
  // The score is clamped before it is scaled, so the result lies in 0 .. 100: 0.873 is kept as 87.
  const auto percent = static_cast<uint16_t>(std::lround(100 * std::clamp(score, 0.0f, 1.0f)));
  timeline_.addPoint(patternCount_ + pattern, drawn(startSample), percent);
  // Kept at the scan's own rate, because the hop is added to it before the conversion to the
  // drawing rate.
  lastScoreAt_[pattern] = startSample;
}

void ScanPictureRecorder::candidateValue(size_t pattern, int64_t startSample, uint16_t value) {
  if (values_ != ScanValues::spectrum || pattern >= patternCount_) return;
  timeline_.addInstant(pattern, drawn(startSample), value);
}

void ScanPictureRecorder::writePicture(const std::filesystem::path& file,
                                       const std::string& recordingName,
                                       std::vector<ScanPicturePattern> patterns, uint64_t samples) {
  if (values_ == ScanValues::spectrum) {
    // Each frame's score holds for its hop, the last one's too.
    const int64_t hop =
        static_cast<int64_t>(spectrum::HOP_SAMPLES) * positionRateHz_ / spectrum::ANALYSIS_RATE_HZ;
    for (size_t p = 0; p < patternCount_; ++p) {
      // A pattern that never got a score has no last value to extend.
      if (lastScoreAt_[p] >= 0)
        timeline_.endSeries(patternCount_ + p, drawn(lastScoreAt_[p] + hop));
    }
  } else {
    timeline_.endSeries(detect::blockStartSample(blocks_));
  }
  const ScanPicture picture{recordingName, std::move(patterns), &timeline_,
                            drawn(static_cast<int64_t>(samples)), values_};
  writeScanPicture(file, picture);
}

void PictureTee::block(const detect::BlockValues& values) {
  // The recorder may be null, when no picture is wanted; the consumer gets every block either way.
  if (recorder_) recorder_->block(values);
  next_.block(values);
}

void PictureTee::occurrence(const detect::Occurrence& occurrence) {
  if (recorder_) recorder_->occurrence(occurrence);
  next_.occurrence(occurrence);
}

}  // namespace kelvarin::plot
