#pragma once
// When a similarity value is a coincidence: at or above its pattern's
// threshold. The program's display and log, the tools' occurrences and the
// scanner's marks all ask this one rule.
#include <cstdint>

namespace kelvarin {

// The threshold a freshly started program has, and the tools' default.
inline constexpr uint8_t DEFAULT_THRESHOLD = 27;
// A similarity value is 0..99, so is a threshold.
inline constexpr uint8_t MAX_THRESHOLD = 99;

constexpr bool reachesThreshold(unsigned value, unsigned threshold) {
  return value >= threshold;
}

}  // namespace kelvarin
