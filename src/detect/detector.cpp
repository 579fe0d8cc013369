#include "detect/detector.hpp"

#include <algorithm>
#include <optional>
#include <stdexcept>
#include <string>

namespace kelvarin::detect {

void checkPatternCount(size_t count) {
  if (count == 0 || count > MAX_PATTERNS) {
    throw std::invalid_argument("a detection takes 1 to " + std::to_string(MAX_PATTERNS) +
                                " patterns, not " + std::to_string(count));
  }
}

void checkThreshold(const std::string& name, uint16_t threshold) {
  if (threshold > MAX_THRESHOLD) {
    throw std::invalid_argument("the threshold of pattern '" + name + "' is " +
                                std::to_string(threshold) + ", at most " +
                                std::to_string(MAX_THRESHOLD) + " is possible");
  }
}

void checkPatterns(std::span<const DetectorPattern> patterns) {
  checkPatternCount(patterns.size());
  for (const DetectorPattern& pattern : patterns) checkThreshold(pattern.name, pattern.threshold);
}

namespace {

std::vector<DetectorPattern> checked(std::vector<DetectorPattern> patterns) {
  checkPatterns(patterns);
  return patterns;
}

// Compared alike, so found alike: the name is only what the reports call it.
bool samePattern(const DetectorPattern& a, const DetectorPattern& b) {
  return a.threshold == b.threshold && a.bits.words == b.bits.words;
}

}  // namespace

std::vector<uint16_t> thresholdsOf(std::span<const DetectorPattern> patterns) {
  std::vector<uint16_t> thresholds;
  for (const DetectorPattern& pattern : patterns) thresholds.push_back(pattern.threshold);
  return thresholds;
}

std::vector<engine::SlopeBits> bitsOf(std::span<const DetectorPattern> patterns) {
  std::vector<engine::SlopeBits> bits;
  for (const DetectorPattern& pattern : patterns) bits.push_back(pattern.bits);
  return bits;
}

Detector::Detector(std::vector<DetectorPattern> patterns)
    : patterns_(checked(std::move(patterns))),
      scorer_(bitsOf(patterns_)),
      finder_(thresholdsOf(patterns_)),
      previous_(freshProgramHistory()) {}

Detections Detector::feed(std::span<const uint8_t> samples) {
  Detections detections;
  while (!samples.empty()) {
    const size_t taken = std::min(samples.size(), PATTERN_SAMPLES - pendingCount_);
    std::copy_n(samples.begin(), taken,
                pending_.begin() + static_cast<std::ptrdiff_t>(pendingCount_));
    pendingCount_ += taken;
    samples = samples.subspan(taken);
    if (pendingCount_ < PATTERN_SAMPLES) break;
    pendingCount_ = 0;
    const engine::SlopeBits newest = blockSlopeBits(pending_);
    BlockValues values = scorer_.score(nextBlock_++, previous_, newest);
    previous_ = newest;
    finder_.add(values, detections.occurrences);
    detections.blocks.push_back(std::move(values));
  }
  return detections;
}

Detections Detector::finish() {
  Detections detections;
  finder_.finish(detections.occurrences);
  return detections;
}

Detections Detector::replacePatterns(std::vector<DetectorPattern> patterns) {
  std::vector<DetectorPattern> replacements = checked(std::move(patterns));
  // Each new pattern carries on the first old one like it that no other carries on.
  std::vector<std::optional<size_t>> continues(replacements.size());
  std::vector<bool> taken(patterns_.size(), false);
  for (size_t p = 0; p < replacements.size(); ++p) {
    for (size_t old = 0; old < patterns_.size(); ++old) {
      if (!taken[old] && samePattern(replacements[p], patterns_[old])) {
        taken[old] = true;
        continues[p] = old;
        break;
      }
    }
  }
  Detections detections;
  scorer_ = BlockScorer(bitsOf(replacements));
  finder_.replace(thresholdsOf(replacements), continues, detections.occurrences);
  patterns_ = std::move(replacements);
  return detections;
}

}  // namespace kelvarin::detect
