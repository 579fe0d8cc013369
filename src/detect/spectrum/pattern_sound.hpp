#pragma once

// A sound as the spectrum method takes it for a pattern: any rate and channels, its
// quiet start and end trimmed (the trimmed length is the pattern's), 0.1 to 10 s, and
// neither silent nor clipped throughout. What is refused says why in words.

#include <complex>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <stdexcept>
#include <string>
#include <vector>

#include "detect/spectrum/templates.hpp"

namespace kelvarin::detect::spectrum {

inline constexpr double SHORTEST_PATTERN_SECONDS = 0.1;
inline constexpr double LONGEST_PATTERN_SECONDS = 10;
// Samples this far below the loudest one count as quiet at a sound's ends.
inline constexpr double TRIM_BELOW_PEAK_DB = 50;

// The loud part of a sound, in its own samples.
struct Trim {
  size_t first = 0;
  size_t count = 0;
};

// Why a sound cannot be a pattern.
enum class SoundRefusal { none, silent, tooShort, tooLong, clipped };

// Where the loud part of `mono` lies, or why it cannot be a pattern (the refusal, a
// sentence that follows the sound's name: "is silent"; its kind in `reason`).
struct SoundCheck {
  Trim trim;
  std::optional<std::string> refusal;
  SoundRefusal reason = SoundRefusal::none;
};
SoundCheck checkSound(std::span<const float> mono, uint32_t rateHz);

// Channels averaged to one.
std::vector<float> mixedToMono(std::span<const float> interleaved, unsigned channels);

// The pattern played at one speed, as the second stage compares it: its length and
// the spectra of its pieces before the input's background is taken out of them.
struct PlayedPieces {
  double speed = 1;
  size_t length = 0;
  std::vector<std::vector<std::complex<float>>> spectra;
  // Each piece's energy as the check weighs it on a quiet background (no band
  // flattened), when it is prepared once for every candidate.
  std::vector<double> flatEnergy;
  // The spectra already hold a quiet background's weights (nothing outside the bands),
  // so a check on a quiet background reads them as they are.
  bool flattened = false;
  // Each piece's magnitude per bin (when prepared), for a bound of what any lag can
  // score (SecondStage).
  std::vector<std::vector<float>> magnitudes;
};

// An accepted pattern, ready for detection; shared by the detectors that use it.
struct PatternSound {
  uint32_t sourceRateHz = 0;
  Trim trim;                               // in the source's samples
  std::vector<float> waveform;             // trimmed, at the analysis rate
  std::vector<float> oversampledWaveform;  // the same at OVERSAMPLING times the rate
  TemplateBank bank;                       // the first stage's templates
  // At each of the second stage's coarse speeds (secondStagePieces), made once here
  // rather than for every candidate.
  std::vector<PlayedPieces> coarsePieces;
  // The best second-stage score it reaches on sound that holds none of it
  // (calibration.hpp): values count from there.
  float backgroundScore = 0;
  double seconds() const;
};

// Throws PatternRefused (a std::invalid_argument) with checkSound's refusal.
class PatternRefused : public std::invalid_argument {
 public:
  using std::invalid_argument::invalid_argument;
};
std::shared_ptr<const PatternSound> preparePatternSound(std::span<const float> interleaved,
                                                        unsigned channels, uint32_t rateHz);

}  // namespace kelvarin::detect::spectrum
