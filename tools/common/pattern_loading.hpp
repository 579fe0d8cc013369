#pragma once

// Patterns for the tools: read from a file, named, given their thresholds, checked.

#include <array>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "base/constants.hpp"
#include "common/pattern_refusal.hpp"
#include "detect/patterns.hpp"

namespace kelvarin::tools {

// True when bytes are a pattern or check file as the program writes it: exactly its
// 44-byte header, then the 18,432 samples.
bool isProgramBlockFile(std::span<const uint8_t> bytes);

// The samples of a pattern or check file of the program's own form, or nothing for
// any other file.
std::optional<std::array<uint8_t, PATTERN_SAMPLES>> programFileSamples(
    const std::filesystem::path& file);

// The 3 s of a pattern: a file of the program's own form byte for byte; any other
// file is read as audio (converted as the scanner converts) and its first 3 s taken.
// Throws PatternRefused (a file shorter than 3 s) or AudioFileError (not audio at all).
std::array<uint8_t, PATTERN_SAMPLES> loadPatternSamples(const std::filesystem::path& file);

// Where a pattern's samples were cut from, so that a refusal can look at the sound as
// it was before conversion.
struct PatternOrigin {
  std::filesystem::path file;
  uint64_t firstSample = 0;  // the card sample the cut begins at
};

// Prepares the samples and throws PatternRefused, with the cause and the counts, when
// the comparison would refuse them. `what` names them in the message ("pattern
// 'bell.wav'").
detect::PreparedPattern acceptedPattern(std::span<const uint8_t, PATTERN_SAMPLES> samples,
                                        const std::string& what,
                                        const std::optional<PatternOrigin>& origin = {});

// Why the comparison refuses samples that preparePattern does not accept, measured on
// the sound at `origin` before conversion where it can be read again.
Refusal refusalOf(std::span<const uint8_t, PATTERN_SAMPLES> samples,
                  const std::optional<PatternOrigin>& origin);

// Pattern names are printable UTF-8 text, so that every output carries them as they
// are (text, CSV, JSON, MQTT, environment variables): a name made from a file's stem
// has its control characters and bytes that are not UTF-8 written as \xNN
// (base::printableText); a name given as such (--name, Python's name=) must be
// printable already, and givenPatternName throws ToolError, quoting it, otherwise
// (or when it is empty).
std::string givenPatternName(const std::string& given);

// One name per pattern file: the i-th of `given` (from --name) for the i-th file, the
// file's stem for the rest, both as above. Throws ToolError for more names than files,
// a name that is empty or not printable, or two patterns of the same name.
std::vector<std::string> patternNames(const std::vector<std::string>& files,
                                      const std::vector<std::string>& given);

// Thresholds from --threshold values: "N" sets the default, "NAME=N" the pattern
// called NAME (the last '=' splits, so names may hold one; NAME as the file's stem or
// as the name prints, with \xNN, alike). N is a whole number
// 0..99. Throws ToolError for anything else or a name that no pattern has.
std::vector<uint16_t> patternThresholds(const std::vector<std::string>& names,
                                        const std::vector<std::string>& settings,
                                        uint16_t& defaultThreshold);

// Everything above for a tool's pattern files.
std::vector<detect::DetectorPattern> loadDetectorPatterns(const std::vector<std::string>& files,
                                                          const std::vector<std::string>& names,
                                                          const std::vector<uint16_t>& thresholds);

}  // namespace kelvarin::tools
