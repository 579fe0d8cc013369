#pragma once

// The spectrum method for the tools: its patterns from files, and a recording
// scanned by it as it is read, handed to the same ScanConsumer as the slope method's
// scan, with positions in the recording's own samples.

#include <filesystem>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "common/scan_pipeline.hpp"
#include "detect/occurrences.hpp"
#include "detect/spectrum/detector.hpp"
#include "host/audio/sound_input.hpp"

namespace kelvarin::tools {

// Patterns are read up to this far; a longer file cannot be a pattern of at most 10 s
// unless most of it is silence, and is cut with kelvarin-pattern instead.
inline constexpr double LONGEST_PATTERN_FILE_SECONDS = 60;

// The sound of a pattern file: the program's own pattern file (6144 Hz, 8 bits) or
// any sound file at its own rate and channels. Throws ToolError naming the file and
// the reason when it cannot be a pattern (AudioFileError when it is no sound).
std::shared_ptr<const detect::spectrum::PatternSound> loadSpectrumSound(
    const std::filesystem::path& file);

std::vector<detect::spectrum::Pattern> loadSpectrumPatterns(
    const std::vector<std::string>& files, const std::vector<std::string>& names,
    const std::vector<uint16_t>& thresholds);

// An occurrence of the spectrum method in the shape the tools report.
detect::Occurrence asOccurrence(const detect::spectrum::Occurrence& occurrence);

// Scans `input` to its end with one spectrum detector, on the caller's thread (the
// method runs far faster than real time on one core). Totals are in the recording's
// own samples and whole 3-second blocks. `observer`, when given, is told the scores
// on the way (a picture's).
ScanTotals scanSoundBySpectrum(SoundInput& input,
                               std::span<const detect::spectrum::Pattern> patterns,
                               ScanConsumer& consumer,
                               detect::spectrum::ScoreObserver* observer = nullptr);

}  // namespace kelvarin::tools
