#pragma once

// A recording scanned as it is read: decoded, converted and scored in pieces on
// several threads, with blocks and occurrences handed over in stream order and
// memory that does not grow with the recording's length. The scanner, the live
// listener and the archive scanner share it; what they do with the results is
// theirs (a ScanConsumer).
//
// A file that can seek is cut into segments of SEGMENT_BLOCKS blocks, each read,
// converted and scored by one worker on a decoder of its own; standard input and
// files that decode in one pass only are read in order by one reader thread and
// cut into jobs of the same kind. Each piece also reads the block before its own,
// whose slope bits its first block compares with, so no piece waits for another.
// The cuts never depend on the number of threads, so neither does the output.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>

#include "detect/block_scorer.hpp"
#include "detect/occurrences.hpp"
#include "detect/patterns.hpp"
#include "host/audio/sound_input.hpp"

namespace kelvarin::tools {

// 48 s of sound: long enough that what a segment reads before its own (a block, and
// a second more for a resampler) costs little (4 s on 48), short enough that 15
// threads share an hour evenly and a segment's samples are 300 KB.
inline constexpr size_t SEGMENT_BLOCKS = 16;

// What a scan hands over, always on the thread that called scanSound, in order.
class ScanConsumer {
 public:
  virtual ~ScanConsumer() = default;
  // Every whole block, in block order.
  virtual void block(const detect::BlockValues& values) = 0;
  // Each occurrence when it is final, in the order a Detector makes them final.
  virtual void occurrence(const detect::Occurrence& occurrence) = 0;
  // After each piece: the samples handed over so far and what the header announces.
  virtual void progress(uint64_t /*samplesDone*/, std::optional<uint64_t> /*samplesExpected*/) {}
};

struct ScanOptions {
  unsigned threads = 1;  // workers that convert and score; at least one
  // Blocks per job for input read in order: fewer hand each block over sooner (a
  // live listener wants 1), more cost less. Files that seek always use SEGMENT_BLOCKS.
  size_t streamBlocksPerJob = SEGMENT_BLOCKS;
};

struct ScanTotals {
  uint64_t samples = 0;  // all the recording's samples, the tail short of a block included
  uint64_t blocks = 0;
};

// Scans `input` to its end. The values and occurrences are those of a Detector fed
// the same samples (and of detect::scanRecording), whatever the threads. Throws what
// the input throws (AudioFileError), and AudioFileError for an input with no samples
// at all; a consumer's exception stops the scan and is passed on.
ScanTotals scanSound(SoundInput& input, std::span<const detect::DetectorPattern> patterns,
                     const ScanOptions& options, ScanConsumer& consumer);

}  // namespace kelvarin::tools
