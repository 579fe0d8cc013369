/*
 * Feeds captured audio to a detector and reports what it finds in positions of the whole stream.
 * run takes chunks on one thread, and each passes through take into the recent audio and the
 * detector, whose results leave through reportValues and report. A gap in the sample numbers makes
 * startAfresh build a new detector; origin_ and blocksBefore_ then carry its positions and block
 * numbers on from the old one. New patterns cross from another thread through replacement_, which
 * run picks up between batches.
 */
#include "live_detection.hpp"

#include <algorithm>
#include <array>

#include "common/report_formats.hpp"

namespace kelvarin::listen {

// The texts are indexed by the enum's value, so their order must follow WithdrawnBecause, and a
// new reason needs a text here.
const char* reasonText(WithdrawnBecause reason) {
  constexpr std::array<const char*, 4> TEXTS{"no occurrence", "input ended", "patterns replaced",
                                             "input gap"};
  return TEXTS[static_cast<size_t>(reason)];
}

template <typename Method>
LiveDetectionOf<Method>::LiveDetectionOf(std::vector<Pattern> patterns, DetectionReports& reports,
                                         uint32_t rateHz)
    : reports_(reports), rateHz_(rateHz), recent_(Method::recentSamples(rateHz), rateHz) {
  Method::start(detector_, std::move(patterns), rateHz, 1);
}

template <typename Method>
void LiveDetectionOf<Method>::run(CapturedAudioOf<Sample>& audio) {
  std::array<CapturedChunkOf<Sample>, 16> chunks;
  for (;;) {
    // Applied here, on the thread that feeds the detector, so the patterns never change in the
    // middle of a chunk.
    if (replacementPending_.load(std::memory_order_acquire)) applyReplacement();
    const size_t count = audio.take(chunks);
    for (size_t i = 0; i < count; ++i) take(chunks[i]);
    if (count > 0) continue;
    // Asked only after a take that brought nothing, so chunks still queued at the end of the input
    // are processed first.
    if (audio.over()) break;
    // Nothing is known before the stream gets there.
    audio.waitUntil(static_cast<uint64_t>(origin_) + Method::samplesUntilNews(*detector_, rateHz_));
  }
  report(detector_->finish(), detector_->patterns(), WithdrawnBecause::InputEnded);
}

template <typename Method>
void LiveDetectionOf<Method>::take(const CapturedChunkOf<Sample>& chunk) {
  const auto first = static_cast<int64_t>(chunk.firstSample);
  if (first != nextSample_) startAfresh(first);
  nextSample_ = first + chunk.count;
  // Kept before the detector is fed, because reporting its results reads times and audio back from
  // here.
  recent_.append(chunk);
  const auto detections = detector_->feed(chunk.view());
  // Stored before the reports, so that a count read while they are handled includes these blocks.
  blocksDone_.store(blocksBefore_ + Method::blocksDone(*detector_), std::memory_order_relaxed);
  reportValues(detections.blocks);
  report(detections, detector_->patterns(), WithdrawnBecause::NoOccurrence);
}

template <typename Method>
void LiveDetectionOf<Method>::reportValues(const std::vector<detect::BlockValues>& blocks) {
  for (const detect::BlockValues& values : blocks) {
    ScoredBlock scored;
    // The detector counts from its own start. With blocksBefore_ at 10 and origin_ at 200000, its
    // block 2, starting 36864 samples in, becomes block 12 at sample 236864.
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
  // Must come before blocksBefore_ and origin_ change: the old detector's last results are still
  // relative to the old values.
  report(detector_->finish(), detector_->patterns(), WithdrawnBecause::InputGap);
  blocksBefore_ += Method::blocksDone(*detector_);
  std::vector<Pattern> patterns = detector_->patterns();
  // Read before start replaces the detector, so that the new one goes on numbering and no id is
  // used twice in a run.
  const uint64_t nextHeardId = Method::nextHeardId(*detector_);
  Method::start(detector_, std::move(patterns), rateHz_, nextHeardId);
  origin_ = atSample;
  restarts_.fetch_add(1, std::memory_order_relaxed);
}

// `pattern` is an index into `patterns`, which must therefore be the list the result was detected
// with.
template <typename Method>
SoundReport LiveDetectionOf<Method>::soundReport(size_t pattern, uint16_t value,
                                                 int64_t startSample, int64_t endSample,
                                                 const std::vector<Pattern>& patterns) const {
  const int64_t start = origin_ + startSample;
  return {pattern, patterns[pattern].name, patterns[pattern].threshold, value,
          start,   origin_ + endSample,    recent_.heardAt(start),      rateHz_};
}

template <typename Method>
HeardSound LiveDetectionOf<Method>::heardSound(const detect::Heard& heard,
                                               const std::vector<Pattern>& patterns) const {
  HeardSound sound;
  static_cast<SoundReport&>(sound) =
      soundReport(heard.pattern, heard.value, heard.startSample, heard.endSample, patterns);
  sound.id = heard.id;
  return sound;
}

// Early events first: each comes before the occurrence that confirms it, which may be
// among these ones when a piece held several blocks.
template <typename Method>
void LiveDetectionOf<Method>::report(const typename Method::Detections& detections,
                                     const std::vector<Pattern>& patterns,
                                     WithdrawnBecause because) {
  const detect::EarlyEvents& early = Method::earlyOf(detections);
  for (const detect::Heard& heard : early.heard) {
    heard_.fetch_add(1, std::memory_order_relaxed);
    reports_.heard(heardSound(heard, patterns));
  }
  const int64_t margin = AUDIO_MARGIN_SECONDS * rateHz_;
  for (size_t i = 0; i < detections.occurrences.size(); ++i) {
    const auto& occurrence = detections.occurrences[i];
    FoundSound sound;
    static_cast<SoundReport&>(sound) =
        soundReport(occurrence.pattern, occurrence.value, occurrence.startSample,
                    Method::endOf(occurrence), patterns);
    sound.block = blocksBefore_ + occurrence.block;
    // The margin may reach back past the oldest audio kept: a start at 5000 with a margin of 6144
    // gives -1144, and keptFrom() is used if it is later.
    sound.audioFirstSample = std::max(sound.startSample - margin, recent_.keptFrom());
    sound.audio = recent_.samples(sound.audioFirstSample, sound.endSample + margin);
    // confirms runs parallel to the occurrences but may be shorter; the rest confirm no early
    // event.
    if (i < early.confirms.size()) sound.confirms = early.confirms[i];
    occurrences_.fetch_add(1, std::memory_order_relaxed);
    reports_.found(sound);
  }
  for (const detect::Heard& heard : early.withdrawn) {
    withdrawn_.fetch_add(1, std::memory_order_relaxed);
    reports_.withdrawn(heardSound(heard, patterns), because);
  }
}

// Checked on the caller's thread before anything is handed over. A second call before the first is
// applied overwrites it, so only the latest patterns take effect.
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
    // Cleared under the same lock that empties the slot, so a replacement stored afterwards sets
    // the flag again and is not missed.
    replacementPending_.store(false, std::memory_order_relaxed);
  }
  // A copy of the old list, since the results that the replacement brings out still index into it.
  const std::vector<Pattern> before = detector_->patterns();
  report(detector_->replacePatterns(patterns), before, WithdrawnBecause::PatternsReplaced);
  reports_.patternsReplaced(patternsInUse(detector_->patterns()));
}

// The member templates are defined in this file, so each method the listener runs needs its
// instantiation here.
template class LiveDetectionOf<SlopeListening>;
template class LiveDetectionOf<SpectrumListening>;

}  // namespace kelvarin::listen
