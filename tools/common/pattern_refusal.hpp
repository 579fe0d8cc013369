#pragma once

// Why a comparison refuses a pattern, in words and numbers. The comparison itself
// only counts rising samples; the cause behind too few of them is one of a handful,
// each with its own remedy, and is measured on the sound before and after its
// conversion to the card's samples.

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "base/constants.hpp"
#include "common/command_line.hpp"
#include "common/source_sound.hpp"
#include "detect/patterns.hpp"

namespace kelvarin::tools {

// The highest frequency that the program's 6144 Hz samples carry.
inline constexpr uint32_t SLOPE_METHOD_BAND_HZ = SAMPLE_RATE / 2;

enum class RefusalReason {
  tooShort,      // less than 3 s of sound
  silent,        // one level throughout
  aboveBand,     // most of its power lies above SLOPE_METHOD_BAND_HZ
  mostlySilent,  // the sound fills too little of the 3 s, near silence the rest
  tooQuiet,      // louder, it would be accepted
  tooPlain,      // loud enough, but it changes too seldom even at full scale
};

// The name of a reason for programs ("too_short", "silent", "above_band",
// "mostly_silent", "too_quiet", "too_plain").
std::string_view reasonName(RefusalReason reason);

// The cause in a few words, where there is no room for the whole ("above the 3,072
// Hz that 6144 Hz samples carry").
std::string reasonWords(RefusalReason reason);

// A refused pattern: what() is the whole message, naming the pattern, the cause and
// the numbers.
class PatternRefused : public ToolError {
 public:
  PatternRefused(const std::string& message, RefusalReason reason, unsigned rises)
      : ToolError(message), reason(reason), rises(rises) {}
  RefusalReason reason;
  unsigned rises;  // of its smoothed samples; 0 for a pattern too short to count
};

struct Refusal {
  RefusalReason reason;
  std::string cause;  // "it is silent (every sample is 128)", ...
};

// Why the comparison refuses `samples` (a pattern that preparePattern does not accept),
// with `source` the same stretch before conversion (sourceOfCardSamples(samples) when
// there is nothing else to go on: then what the conversion took away is unknown).
Refusal explainRefusal(std::span<const uint8_t, PATTERN_SAMPLES> samples,
                       const SourceSound& source);

// "WHAT is refused: CAUSE: only N of its 18432 samples rise, 4833 are needed".
std::string refusalMessage(const std::string& what, const Refusal& refusal,
                           const detect::PreparedPattern& pattern);

}  // namespace kelvarin::tools
