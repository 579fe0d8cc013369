#pragma once

// The pieces of the module `kelvarin._kelvarin`, each defined by its own file, and
// what they share: samples and paths from Python, text both ways, the patterns of a
// detection.

#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>
#include <pybind11/stl.h>  // in every part alike: optional arguments and fields

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <span>
#include <stdexcept>
#include <string>
#include <vector>

#include "detect/batch_scan.hpp"
#include "detect/occurrences.hpp"
#include "detect/patterns.hpp"
#include "detect/spectrum/detector.hpp"
#include "host/audio/sound_input.hpp"

namespace kelvarin::python {

namespace py = pybind11;

void defineErrors(py::module_& module);
void definePatterns(py::module_& module);
void defineScans(py::module_& module);
void defineDetector(py::module_& module);
void defineToolHelpers(py::module_& module);
void defineSoundFiles(py::module_& module);
void defineSoundPatterns(py::module_& module);

// Names and paths are bytes on the C++ side; Python sees them as str, with bytes that
// are not UTF-8 kept as the file system's encoding keeps them (surrogate escapes).
std::string bytesOf(py::handle text);
py::str textOf(const std::string& bytes);

// A str, bytes or os.PathLike as a path.
std::filesystem::path pathOf(py::handle path);
bool isPath(py::handle object);

// The unsigned 8-bit samples of any Python object with the buffer protocol (a NumPy
// uint8 array, bytes, bytearray, memoryview), without a copy where they lie in one
// piece. Made and destroyed with the GIL held; samples() may be read without it.
class SampleView {
 public:
  explicit SampleView(py::handle object);
  std::span<const uint8_t> samples() const { return samples_; }

 private:
  py::buffer_info buffer_;
  std::vector<uint8_t> copy_;  // only for a strided buffer
  std::span<const uint8_t> samples_;
};

// The samples as a NumPy array that owns them.
py::array_t<uint8_t> arrayOf(std::vector<uint8_t> samples);

// The patterns of a detection: a Pattern or a sequence of them, with `threshold` an
// int for all of them or a sequence of ints, one for each. Throws ValueError or
// TypeError for anything else.
struct Detection {
  std::vector<detect::DetectorPattern> patterns;
  std::vector<std::string> names() const;
};
Detection detectionOf(py::handle patterns, py::handle threshold);

// Thresholds: an int for all, a sequence of ints one each, or None for `fallback`.
// Throws ValueError or TypeError for anything else.
std::vector<uint16_t> thresholdsOf(py::handle threshold, size_t count, uint16_t fallback);

// A pattern of the spectrum method (sound_patterns.cpp).
struct SoundPattern {
  std::string name;                 // bytes, see textOf
  std::optional<std::string> file;  // read from there, as bytes
  std::vector<float> samples;       // or made of these, at `rate`
  uint32_t rate = 0;
  std::shared_ptr<const detect::spectrum::PatternSound> sound;
};
// Whether `patterns` are SoundPatterns (one, or a sequence whose first is one).
bool isSoundPatterns(py::handle patterns);
std::vector<detect::spectrum::Pattern> soundPatternsOf(py::handle patterns, py::handle threshold);
// A file (read at its own rate) or samples at `rate`; the positions' rate comes back.
detect::ScanResult scanBySpectrum(py::handle recording,
                                  const std::vector<detect::spectrum::Pattern>& patterns,
                                  std::optional<uint32_t> rate, bool keepBlocks,
                                  uint32_t& positionRate);
// The reader the scans use for a file.
SoundInput soundInputOf(const std::filesystem::path& path);

// Threads for an engine call: None is all cores.
unsigned threadCount(py::handle threads);

// A Python int from `least` to `most`: TypeError naming `what` for anything but an
// int, ValueError naming it and the range for an int outside, however large.
long long wholeNumberOf(py::handle value, const std::string& what, long long least, long long most);

// Block numbers and counts whose samples lie within a stream's positions (int64).
inline constexpr long long MOST_BLOCKS = INT64_MAX / detect::BLOCK_SAMPLES - 1;

// What a file read gave, and whether the file ended before its header's length.
template <typename Result>
struct FileResult {
  Result result;
  std::optional<std::string> endedShort;
};
// A RuntimeWarning for a file that ended before its header's length (the GIL held):
// the results are of what it holds, as the tools give them with exit status 2.
void warnIfEndedShort(const std::optional<std::string>& endedShort);

// Occurrences as Python records, pattern numbers from 1 as kelvarin-scan prints them.
py::list recordsOf(const std::vector<detect::Occurrence>& occurrences,
                   const std::vector<std::string>& names, uint32_t rate = SAMPLE_RATE);

// The block values of a detection, one row per block and one column per pattern.
py::array_t<uint16_t> valuesOf(const std::vector<detect::BlockValues>& blocks, size_t patternCount);

// The values of consecutive blocks of one stream, from `first` on, and how many samples
// of the stream they cover (their own, a tail short of a block included).
struct BlockScores {
  uint64_t first = 0;
  size_t patternCount = 0;
  std::vector<detect::BlockValues> blocks;
  uint64_t samples = 0;
};

// A sound file read as kelvarin-scan reads it (see sound_files.cpp); called without the
// GIL. The whole file, its block values kept only when asked for.
FileResult<detect::ScanResult> scanSoundFile(const std::filesystem::path& path,
                                             std::span<const detect::DetectorPattern> patterns,
                                             unsigned threads, bool keepBlocks);
// Blocks firstBlock .. firstBlock + blocks - 1 (to the end without `blocks`), read alone
// from a file that seeks; from a file that does not, only the whole file.
FileResult<BlockScores> scoreSoundFile(const std::filesystem::path& path,
                                       std::span<const detect::DetectorPattern> patterns,
                                       uint64_t firstBlock, std::optional<uint64_t> blocks,
                                       unsigned threads);

}  // namespace kelvarin::python
