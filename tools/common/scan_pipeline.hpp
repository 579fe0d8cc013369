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
#include <vector>

#include "detect/batch_scan.hpp"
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

// Keeps what a scan hands over, in stream order: the occurrences and, unless told
// not to, every block's values. A tool that shows progress overrides progress().
class ResultCollector : public ScanConsumer {
 public:
  explicit ResultCollector(bool keepBlocks = true) : keepBlocks_(keepBlocks) {}
  void block(const detect::BlockValues& values) override {
    if (keepBlocks_) result.blocks.push_back(values);
  }
  void occurrence(const detect::Occurrence& occurrence) override {
    result.occurrences.push_back(occurrence);
  }
  detect::ScanResult result;

 private:
  bool keepBlocks_;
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

// What scoreSegments gives for a stretch of a recording.
struct SegmentScores {
  std::vector<detect::BlockValues> blocks;  // its whole blocks, in order
  uint64_t samples = 0;                     // its own samples, the tail short of a block included
  bool ended = false;                       // the recording ends in it
};

// segmentCount for scoreSegments: to the end of the recording.
inline constexpr uint64_t TO_THE_END = UINT64_MAX;

// The blocks of segments firstSegment .. firstSegment + segmentCount - 1 of a file that
// seeks (input.segmentable()), read and scored exactly as scanSound reads and scores
// them, on up to `threads` threads: so the blocks of stretches scored apart (by the
// archive scanner's tasks, on other machines) and joined in order are scanSound's, a
// resampled recording's too. Segments beyond the end add nothing. Throws what the input
// throws, and AudioFileError when a stretch from the start holds no samples at all.
SegmentScores scoreSegments(const SoundInput& input,
                            std::span<const detect::DetectorPattern> patterns,
                            uint64_t firstSegment, uint64_t segmentCount, unsigned threads);

// The samples of segment `index`'s own blocks of a file that seeks, exactly as scanSound
// compares them (its decoder starts where scanSound's does, before the block before
// them); fewer at the end, none beyond it.
std::vector<uint8_t> segmentSamples(const SoundInput& input, uint64_t index);

}  // namespace kelvarin::tools
