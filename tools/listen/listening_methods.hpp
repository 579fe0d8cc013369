#pragma once

// The detection methods as the listener runs them: the samples each takes, its
// patterns and detector, and when its next result can be final. LiveDetectionOf,
// the inputs and the session are written once over these.

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "base/constants.hpp"
#include "common/detection_method.hpp"
#include "detect/detector.hpp"
#include "detect/early_events.hpp"
#include "detect/spectrum/detector.hpp"

namespace kelvarin::listen {

// The slope method: the card's samples, 3-second blocks; an occurrence is final once
// the block after the one that found it is in.
struct SlopeListening {
  using Sample = uint8_t;
  using Pattern = detect::DetectorPattern;
  using Detector = detect::Detector;
  using Detections = detect::Detections;
  static constexpr tools::DetectionMethod METHOD = tools::DetectionMethod::slope;

  // It hears early (early_checks.hpp), its early events numbered from firstHeardId.
  static void start(std::optional<Detector>& detector, std::vector<Pattern> patterns,
                    uint32_t /*rateHz*/, uint64_t firstHeardId) {
    detector.emplace(std::move(patterns), detect::EarlyHearing::On, firstHeardId);
  }
  static void check(std::span<const Pattern> patterns) { detect::checkPatterns(patterns); }
  // How far into the detector's stream something can be known: the next block's end,
  // or an early check's before it.
  static uint64_t samplesUntilNews(const Detector& detector, uint32_t /*rateHz*/) {
    return detector.samplesUntilNews();
  }
  static uint64_t nextHeardId(const Detector& detector) { return detector.nextHeardId(); }
  static const detect::EarlyEvents& earlyOf(const Detections& detections) {
    return detections.early;
  }
  static uint64_t blocksDone(const Detector& detector) { return detector.blocksDone(); }
  static int64_t endOf(const detect::Occurrence& occurrence) { return occurrence.endSample(); }
  // The audio kept for matches: an occurrence is final once the block after the one
  // that found it is in, and its audio reaches a second beyond its end: four blocks
  // cover it from its margin before.
  static size_t recentSamples(uint32_t /*rateHz*/) { return 4 * PATTERN_SAMPLES; }
};

// The spectrum method: the sound at its own rate; an occurrence is final once no
// detection within its pattern's length can come, which the detector says as it goes.
struct SpectrumListening {
  using Sample = float;
  using Pattern = detect::spectrum::Pattern;
  using Detector = detect::spectrum::Detector;
  using Detections = detect::spectrum::Detections;
  static constexpr tools::DetectionMethod METHOD = tools::DetectionMethod::spectrum;

  // It hears early (detect/spectrum/early_probes.hpp), its early events numbered from
  // firstHeardId.
  static void start(std::optional<Detector>& detector, std::vector<Pattern> patterns,
                    uint32_t rateHz, uint64_t firstHeardId) {
    detector.emplace(std::move(patterns), rateHz, detect::EarlyHearing::On, firstHeardId);
  }
  static void check(std::span<const Pattern> patterns) {
    detect::spectrum::checkPatterns(patterns);
  }
  // A first stage's next block, or the samples a candidate's second stage needs.
  static uint64_t samplesUntilNews(const Detector& detector, uint32_t /*rateHz*/) {
    return detector.samplesUntilNews();
  }
  static uint64_t nextHeardId(const Detector& detector) { return detector.nextHeardId(); }
  static const detect::EarlyEvents& earlyOf(const Detections& detections) {
    return detections.early;
  }
  static uint64_t blocksDone(const Detector& detector) {
    return detector.samplesFed() / (uint64_t{detect::spectrum::BLOCK_SECONDS} * detector.rateHz());
  }
  static int64_t endOf(const detect::spectrum::Occurrence& occurrence) {
    return occurrence.endSample;
  }
  // A match's audio: a second before the longest pattern played 2 % slower, and what
  // comes after its end until the occurrence is final (the first stage's block, the
  // second stage's margins, a slice of the stream: under 5 s).
  static size_t recentSamples(uint32_t rateHz) {
    return static_cast<size_t>((1 + detect::spectrum::LONGEST_PATTERN_SECONDS * 1.02 + 5) * rateHz);
  }
};

}  // namespace kelvarin::listen
