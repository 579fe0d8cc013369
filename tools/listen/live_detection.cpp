#include "live_detection.hpp"

#include <algorithm>
#include <array>

namespace kelvarin::listen {

namespace {

// An occurrence is final once the block after the one that found it is in, and its
// audio reaches a second beyond its end: four blocks cover it from its margin before.
constexpr size_t RECENT_SAMPLES = 4 * PATTERN_SAMPLES;

}  // namespace

LiveDetection::LiveDetection(std::vector<detect::DetectorPattern> patterns,
                             DetectionReports& reports)
    : reports_(reports), detector_(std::in_place, std::move(patterns)), recent_(RECENT_SAMPLES) {}

void LiveDetection::run(CapturedAudio& audio) {
  std::array<CapturedChunk, 16> chunks;
  for (;;) {
    if (replacementPending_.load(std::memory_order_acquire)) applyReplacement();
    const size_t count = audio.take(chunks);
    for (size_t i = 0; i < count; ++i) take(chunks[i]);
    if (count > 0) continue;
    if (audio.over()) break;
    // Nothing is final before the next block is whole.
    audio.waitUntil(static_cast<uint64_t>(origin_) +
                    (detector_->blocksDone() + 1) * static_cast<uint64_t>(PATTERN_SAMPLES));
  }
  report(detector_->finish(), detector_->patterns());
}

void LiveDetection::take(const CapturedChunk& chunk) {
  const auto first = static_cast<int64_t>(chunk.firstSample);
  if (first != nextSample_) startAfresh(first);
  nextSample_ = first + chunk.count;
  recent_.append(chunk);
  const detect::Detections detections = detector_->feed(chunk.view());
  blocksDone_.store(blocksBefore_ + detector_->blocksDone(), std::memory_order_relaxed);
  reportValues(detections.blocks);
  report(detections, detector_->patterns());
}

void LiveDetection::reportValues(const std::vector<detect::BlockValues>& blocks) {
  for (const detect::BlockValues& values : blocks) {
    ScoredBlock scored;
    scored.block = blocksBefore_ + values.block;
    scored.startSample = origin_ + static_cast<int64_t>(values.block * PATTERN_SAMPLES);
    scored.heardAt = recent_.heardAt(scored.startSample);
    scored.values.reserve(values.scores.size());
    for (const detect::PatternScore& score : values.scores) scored.values.push_back(score.value);
    reports_.scored(scored);
  }
}

void LiveDetection::startAfresh(int64_t atSample) {
  report(detector_->finish(), detector_->patterns());
  blocksBefore_ += detector_->blocksDone();
  std::vector<detect::DetectorPattern> patterns = detector_->patterns();
  detector_.emplace(std::move(patterns));
  origin_ = atSample;
  restarts_.fetch_add(1, std::memory_order_relaxed);
}

void LiveDetection::report(const detect::Detections& detections,
                           const std::vector<detect::DetectorPattern>& patterns) {
  for (const detect::Occurrence& occurrence : detections.occurrences) {
    FoundSound sound;
    sound.pattern = occurrence.pattern;
    sound.name = patterns[occurrence.pattern].name;
    sound.threshold = patterns[occurrence.pattern].threshold;
    sound.value = occurrence.value;
    sound.startSample = origin_ + occurrence.startSample;
    sound.heardAt = recent_.heardAt(sound.startSample);
    sound.block = blocksBefore_ + occurrence.block;
    sound.audioFirstSample = std::max(sound.startSample - AUDIO_MARGIN_SAMPLES, recent_.keptFrom());
    sound.audio = recent_.samples(sound.audioFirstSample,
                                  origin_ + occurrence.endSample() + AUDIO_MARGIN_SAMPLES);
    occurrences_.fetch_add(1, std::memory_order_relaxed);
    reports_.found(sound);
  }
}

void LiveDetection::replacePatterns(std::vector<detect::DetectorPattern> patterns) {
  detect::checkPatterns(patterns);
  const std::lock_guard lock(replacementMutex_);
  replacement_ = std::move(patterns);
  replacementPending_.store(true, std::memory_order_release);
}

void LiveDetection::applyReplacement() {
  std::vector<detect::DetectorPattern> patterns;
  {
    const std::lock_guard lock(replacementMutex_);
    patterns = std::move(*replacement_);
    replacement_.reset();
    replacementPending_.store(false, std::memory_order_relaxed);
  }
  const std::vector<detect::DetectorPattern> before = detector_->patterns();
  report(detector_->replacePatterns(patterns), before);
  reports_.patternsReplaced(detector_->patterns());
}

}  // namespace kelvarin::listen
