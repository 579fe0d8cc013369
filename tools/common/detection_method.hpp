#pragma once

// The detection methods the tools offer (--method): the program's slope bits, and the
// spectrum method for sounds the slope bits cannot find (detect/spectrum). A table,
// so that the option's words, --help and the manual pages come from one place.

#include <CLI/CLI.hpp>

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

namespace kelvarin::tools {

enum class DetectionMethod { slope, spectrum };

struct DetectionMethodEntry {
  DetectionMethod method;
  std::string_view name;
  std::string_view summary;
};

inline constexpr std::array<DetectionMethodEntry, 2> DETECTION_METHODS{{
    {DetectionMethod::slope, "slope",
     "the program's comparison: slope bits of 3-second blocks at 6144 Hz, the values the "
     "program shows"},
    {DetectionMethod::spectrum, "spectrum",
     "band spectra, then waveforms, at 16 kHz: patterns of 0.1 to 10 s at any rate, "
     "robust to level, noise, speed and pitch within 2 %, channels and codecs"},
}};

std::string_view nameOf(DetectionMethod method);
// The default threshold of a method's values.
uint16_t defaultThresholdOf(DetectionMethod method);

// --method slope|spectrum (default slope).
void addMethodOption(CLI::App& app, DetectionMethod& method);

}  // namespace kelvarin::tools
