#include "live_detection.hpp"

#include <algorithm>
#include <array>

#include "common/report_formats.hpp"

namespace kelvarin::listen {

template <typename Method>
LiveDetectionOf<Method>::LiveDetectionOf(std::vector<Pattern> patterns, DetectionReports& reports,
                                         uint32_t rateHz)
    : reports_(reports), rateHz_(rateHz), recent_(Method::recentSamples(rateHz), rateHz) {
  Method::start(detector_, std::move(patterns), rateHz);
}

template <typename Method>
void LiveDetectionOf<Method>::run(CapturedAudioOf<Sample>& audio) {
  std::array<CapturedChunkOf<Sample>, 16> chunks;
  for (;;) {
    if (replacementPending_.load(std::memory_order_acquire)) applyReplacement();
    const size_t count = audio.take(chunks);
    for (size_t i = 0; i < count; ++i) take(chunks[i]);
    if (count > 0) continue;
    if (audio.over()) break;
    // Nothing is final before the stream gets there.
    audio.waitUntil(static_cast<uint64_t>(origin_) + Method::nextFinalAt(*detector_, rateHz_));
  }
  report(detector_->finish(), detector_->patterns());
}

template <typename Method>
void LiveDetectionOf<Method>::take(const CapturedChunkOf<Sample>& chunk) {
  const auto first = static_cast<int64_t>(chunk.firstSample);
  if (first != nextSample_) startAfresh(first);
  nextSample_ = first + chunk.count;
  recent_.append(chunk);
  const auto detections = detector_->feed(chunk.view());
  blocksDone_.store(blocksBefore_ + Method::blocksDone(*detector_), std::memory_order_relaxed);
  reportValues(detections.blocks);
  report(detections, detector_->patterns());
}

template <typename Method>
void LiveDetectionOf<Method>::reportValues(const std::vector<detect::BlockValues>& blocks) {
  for (const detect::BlockValues& values : blocks) {
    ScoredBlock scored;
    scored.block = blocksBefore_ + values.block;
    scored.startSample = origin_ + tools::blockStartAt(values.block, rateHz_);
    scored.rateHz = rateHz_;
    scored.heardAt = recent_.heardAt(scored.startSample);
    scored.values.reserve(values.scores.size());
    for (const detect::PatternScore& score : values.scores) scored.values.push_back(score.value);
    reports_.scored(scored);
  }
}

template <typename Method>
void LiveDetectionOf<Method>::startAfresh(int64_t atSample) {
  report(detector_->finish(), detector_->patterns());
  blocksBefore_ += Method::blocksDone(*detector_);
  std::vector<Pattern> patterns = detector_->patterns();
  Method::start(detector_, std::move(patterns), rateHz_);
  origin_ = atSample;
  restarts_.fetch_add(1, std::memory_order_relaxed);
}

template <typename Method>
void LiveDetectionOf<Method>::report(const typename Method::Detections& detections,
                                     const std::vector<Pattern>& patterns) {
  const int64_t margin = AUDIO_MARGIN_SECONDS * rateHz_;
  for (const auto& occurrence : detections.occurrences) {
    FoundSound sound;
    sound.pattern = occurrence.pattern;
    sound.name = patterns[occurrence.pattern].name;
    sound.threshold = patterns[occurrence.pattern].threshold;
    sound.value = occurrence.value;
    sound.rateHz = rateHz_;
    sound.startSample = origin_ + occurrence.startSample;
    sound.endSample = origin_ + Method::endOf(occurrence);
    sound.heardAt = recent_.heardAt(sound.startSample);
    sound.block = blocksBefore_ + occurrence.block;
    sound.audioFirstSample = std::max(sound.startSample - margin, recent_.keptFrom());
    sound.audio = recent_.samples(sound.audioFirstSample, sound.endSample + margin);
    occurrences_.fetch_add(1, std::memory_order_relaxed);
    reports_.found(sound);
  }
}

template <typename Method>
void LiveDetectionOf<Method>::replacePatterns(std::vector<Pattern> patterns) {
  Method::check(patterns);
  const std::lock_guard lock(replacementMutex_);
  replacement_ = std::move(patterns);
  replacementPending_.store(true, std::memory_order_release);
}

template <typename Method>
void LiveDetectionOf<Method>::applyReplacement() {
  std::vector<Pattern> patterns;
  {
    const std::lock_guard lock(replacementMutex_);
    patterns = std::move(*replacement_);
    replacement_.reset();
    replacementPending_.store(false, std::memory_order_relaxed);
  }
  const std::vector<Pattern> before = detector_->patterns();
  report(detector_->replacePatterns(patterns), before);
  reports_.patternsReplaced(patternsInUse(detector_->patterns()));
}

template class LiveDetectionOf<SlopeListening>;
template class LiveDetectionOf<SpectrumListening>;

}  // namespace kelvarin::listen
