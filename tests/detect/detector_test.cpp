// The detection library on sound: planted copies of patterns in noise, streamed and
// scanned in parallel, against the program's own kernel.
#include "detect/detector.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <stdexcept>
#include <string>
#include <vector>

#include "detect/batch_scan.hpp"
#include "detect/strongest_stretch.hpp"
#include "engine/agreement_kernels.hpp"
#include "engine/kernel_implementations.hpp"
#include "engine/similarity_score.hpp"
#include "planted_sounds.hpp"

namespace kelvarin::detect {
namespace {

constexpr size_t N = PATTERN_SAMPLES;

void plant(std::vector<uint8_t>& recording, const std::vector<uint8_t>& sound, size_t at) {
  std::copy(sound.begin(), sound.end(), recording.begin() + static_cast<std::ptrdiff_t>(at));
}

// Block b's windows start at (b - 1) x N + 1 .. b x N.
uint64_t blockFinding(size_t start) {
  return (start + N - 1) / N;
}

// Eight blocks of noise and a little more, which is not scored.
constexpr size_t RECORDING_SAMPLES = 8 * N + 1000;

TEST(Detection, ACopyPlantedAtAnySampleIsOneOccurrenceStartingThere) {
  const std::vector<uint8_t> sound = noise(N, 1);
  const std::vector<DetectorPattern> patterns{patternOf(sound, "sound")};
  // Both ends of the stream, block boundaries and a sample either side, mid-block (a
  // sound across two blocks), and the last start whose sound ends in a scored block.
  for (size_t at : {size_t{0}, size_t{1}, N - 1, N, N + 1, 2 * N + 9216, 7 * N - 1, 7 * N}) {
    SCOPED_TRACE("planted at " + std::to_string(at));
    std::vector<uint8_t> recording = noise(RECORDING_SAMPLES, 2);
    plant(recording, sound, at);
    const ScanResult result = scanRecording(recording, patterns, 2);
    ASSERT_EQ(result.occurrences.size(), 1u);
    const Occurrence& found = result.occurrences[0];
    EXPECT_EQ(found.startSample, static_cast<int64_t>(at));
    EXPECT_EQ(found.endSample(), static_cast<int64_t>(at + N));
    EXPECT_EQ(found.block, blockFinding(at));
    EXPECT_EQ(found.value, result.blocks[found.block].scores[0].value);
    EXPECT_GE(found.value, 40);
  }
}

TEST(Detection, RecurrencesFourSecondsApartAreTwoOccurrences) {
  const std::vector<uint8_t> sound = noise(N, 3);
  std::vector<uint8_t> recording = noise(RECORDING_SAMPLES, 4);
  const size_t first = 2 * N + 5000, second = first + 4 * SAMPLE_RATE;
  plant(recording, sound, first);
  plant(recording, sound, second);
  const ScanResult result = scanRecording(recording, std::vector{patternOf(sound, "s")}, 1);
  ASSERT_EQ(result.occurrences.size(), 2u);
  EXPECT_EQ(result.occurrences[0].startSample, static_cast<int64_t>(first));
  EXPECT_EQ(result.occurrences[1].startSample, static_cast<int64_t>(second));
}

// Two patterns, three recurrences, the last one across the end of block 6.
class PlantedRecording : public ::testing::Test {
 protected:
  void SetUp() override {
    const std::vector<uint8_t> a = noise(N, 10), b = noise(N, 11);
    recording = noise(12 * N + 5, 12);
    plant(recording, a, N + 777);
    plant(recording, b, 3 * N + 18000);
    plant(recording, a, 6 * N + 12345);
    patterns = {patternOf(a, "a"), patternOf(b, "b", 40)};
  }

  std::vector<uint8_t> recording;
  std::vector<DetectorPattern> patterns;
};

TEST_F(PlantedRecording, StreamingInChunksOfAnySizeGivesTheBatchResults) {
  const ScanResult batch = scanRecording(recording, patterns, 1);
  ASSERT_EQ(batch.occurrences.size(), 3u);
  EXPECT_EQ(batch.blocks.size(), 12u);
  for (unsigned threads : {3u, 8u}) {
    const ScanResult parallel = scanRecording(recording, patterns, threads);
    EXPECT_EQ(parallel.blocks, batch.blocks) << threads << " threads";
    EXPECT_EQ(parallel.occurrences, batch.occurrences) << threads << " threads";
  }
  for (size_t chunk : {size_t{1}, size_t{777}, size_t{100'000}}) {
    SCOPED_TRACE("chunks of " + std::to_string(chunk));
    Detector detector(patterns);
    Detections all;
    auto take = [&all](Detections d) {
      all.blocks.insert(all.blocks.end(), d.blocks.begin(), d.blocks.end());
      all.occurrences.insert(all.occurrences.end(), d.occurrences.begin(), d.occurrences.end());
    };
    for (size_t from = 0; from < recording.size(); from += chunk) {
      take(detector.feed(
          std::span(recording).subspan(from, std::min(chunk, recording.size() - from))));
    }
    take(detector.finish());
    EXPECT_EQ(all.blocks, batch.blocks);
    EXPECT_EQ(all.occurrences, batch.occurrences);
    EXPECT_EQ(detector.samplesFed(), recording.size());
    EXPECT_EQ(detector.blocksDone(), 12u);
  }
}

// Each occurrence is final when the block after the one that found it completes,
// which is at most two blocks after the block that holds the sound's end.
TEST_F(PlantedRecording, OccurrencesAreKnownOneBlockAfterTheBlockThatFoundThem) {
  Detector detector(patterns);
  size_t seen = 0;
  for (uint64_t block = 0; block < 12; ++block) {
    const Detections d = detector.feed(std::span(recording).subspan(block * N, N));
    ASSERT_EQ(d.blocks.size(), 1u);
    for (const Occurrence& o : d.occurrences) {
      ++seen;
      EXPECT_EQ(o.block + 1, block);
      const uint64_t endBlock = static_cast<uint64_t>(o.endSample() - 1) / N;
      EXPECT_LE(block, endBlock + 2);
    }
  }
  EXPECT_EQ(seen, 3u);
  EXPECT_TRUE(detector.finish().occurrences.empty());
}

// Patterns are run three to a kernel; a pattern's values and offsets are those it gets
// alone, whichever group and slot it lands in.
TEST_F(PlantedRecording, EachOfManyPatternsGetsWhatItGetsAlone) {
  std::vector<DetectorPattern> many;
  for (uint32_t seed = 20; seed < 25; ++seed) many.push_back(patternOf(noise(N, seed), "n"));
  many.insert(many.begin() + 2, patterns[1]);
  many.push_back(patterns[0]);
  const ScanResult together = scanRecording(recording, many, 4);
  for (size_t p = 0; p < many.size(); ++p) {
    SCOPED_TRACE("pattern " + std::to_string(p));
    const ScanResult alone = scanRecording(recording, std::span(&many[p], 1), 4);
    for (size_t b = 0; b < alone.blocks.size(); ++b) {
      EXPECT_EQ(together.blocks[b].scores[p], alone.blocks[b].scores[0]) << "block " << b;
    }
  }
}

// The values are the program's: the first block against the words a fresh program
// makes up, every later one against its predecessor, with the plain kernel of a
// processor without MMX as the reference; every fast implementation agrees with it,
// and all of them on the offsets.
TEST_F(PlantedRecording, EveryKernelImplementationGivesTheProgramsValuesAndTheSameOffsets) {
  engine::ZeroBitTable table{};
  engine::buildZeroBitTable(table);
  std::vector<std::vector<uint16_t>> programValues(patterns.size());
  for (size_t p = 0; p < patterns.size(); ++p) {
    auto areas = std::make_unique<engine::SlopeBitAreas>();
    areas->olderBlockBits = freshProgramHistory();
    areas->patternBits[0] = patterns[p].bits;
    for (size_t b = 0; b < 12; ++b) {
      areas->newestBlockBits =
          blockSlopeBits(std::span<const uint8_t, PATTERN_SAMPLES>(recording.data() + b * N, N));
      engine::SimilarityAccumulators accumulators{};
      engine::correlateOne(*areas, table, accumulators);
      programValues[p].push_back(engine::similarityPercent(accumulators.slots[0]));
    }
  }
  const std::string active(engine::activeKernelImplementation().name);
  std::optional<ScanResult> first;
  for (const engine::KernelImplementation& implementation : engine::kernelImplementations()) {
    if (!implementation.isSupported()) continue;
    SCOPED_TRACE(implementation.name);
    ASSERT_EQ(engine::selectKernelImplementation(implementation.name), "");
    const ScanResult result = scanRecording(recording, patterns, 2);
    for (size_t b = 0; b < 12; ++b) {
      for (size_t p = 0; p < patterns.size(); ++p) {
        EXPECT_EQ(result.blocks[b].scores[p].value, programValues[p][b]) << b << " " << p;
      }
    }
    if (!first) first = result;
    EXPECT_EQ(result.blocks, first->blocks);
    EXPECT_EQ(result.occurrences, first->occurrences);
  }
  EXPECT_EQ(engine::selectKernelImplementation(active), "");
}

// Other patterns mid-block: what was open is final at once, and from the next block on
// the stream is compared with the new patterns as if they had been there all along.
TEST_F(PlantedRecording, ReplacedPatternsTakeOverTheStreamWhereItIs) {
  Detector detector({patterns[1]});
  const size_t switchAt = 5 * N + 4000;  // after b's occurrence is found, before it is final
  const Detections before = detector.feed(std::span(recording).first(switchAt));
  EXPECT_TRUE(before.occurrences.empty());
  const Detections replaced = detector.replacePatterns({patterns[0]});
  ASSERT_EQ(replaced.occurrences.size(), 1u);
  EXPECT_EQ(replaced.occurrences[0].startSample, static_cast<int64_t>(3 * N + 18000));
  EXPECT_EQ(detector.patterns()[0].name, "a");
  Detections after = detector.feed(std::span(recording).subspan(switchAt));
  const Detections last = detector.finish();
  after.occurrences.insert(after.occurrences.end(), last.occurrences.begin(),
                           last.occurrences.end());
  EXPECT_EQ(detector.blocksDone(), 12u);

  const ScanResult alone = scanRecording(recording, std::span(&patterns[0], 1), 1);
  ASSERT_EQ(alone.occurrences.size(), 2u);
  ASSERT_EQ(after.occurrences.size(), 1u);
  EXPECT_EQ(after.occurrences[0], alone.occurrences[1]);
  EXPECT_EQ(after.blocks.front().block, 5u);
  EXPECT_EQ(after.blocks.back().scores, alone.blocks.back().scores);

  EXPECT_THROW(detector.replacePatterns({}), std::invalid_argument);
  EXPECT_EQ(detector.patterns().size(), 1u);
}

// The same patterns given again, at every chunk and mid-occurrence (a storm of
// reloads), change nothing: each sound is reported once, as a scan without reloads
// reports it. Given reordered and renamed, an occurrence in progress goes on under
// its pattern's new index and name; a pattern with another threshold is another
// pattern, and one that is new starts afresh.
TEST_F(PlantedRecording, TheSamePatternsGivenAgainKeepTheOccurrencesInProgress) {
  // A sound that repeats itself every 2,000 samples agrees with itself shifted by
  // that much: planted 100 samples before block 9 begins, it has windows close to its
  // start in blocks 9 and 10, so an occurrence made final between them comes twice.
  std::vector<uint8_t> periodic(N);
  const std::vector<uint8_t> motif = noise(2000, 13);
  for (size_t i = 0; i < N; ++i) periodic[i] = motif[i % motif.size()];
  plant(recording, periodic, 9 * N - 100);
  std::vector<DetectorPattern> three = patterns;
  three.push_back(patternOf(periodic, "periodic"));
  const ScanResult whole = scanRecording(recording, three, 1);
  ASSERT_EQ(whole.occurrences.size(), 4u);
  ASSERT_GE(whole.blocks[10].scores[2].value, three[2].threshold);
  const auto streamed = [&](size_t chunk) {
    Detector detector(three);
    std::vector<Occurrence> found;
    const auto keep = [&found](const Detections& detections) {
      found.insert(found.end(), detections.occurrences.begin(), detections.occurrences.end());
    };
    for (size_t at = 0; at < recording.size(); at += chunk) {
      keep(detector.feed(std::span(recording).subspan(at, std::min(chunk, recording.size() - at))));
      keep(detector.replacePatterns(three));
    }
    keep(detector.finish());
    return found;
  };
  for (size_t chunk : {size_t{1000}, N / 2, N}) {
    SCOPED_TRACE(chunk);
    EXPECT_EQ(streamed(chunk), whole.occurrences);
  }

  // b, a renamed, and a fresh copy of a: the first a carries a's occurrence on.
  DetectorPattern renamed = patterns[0];
  renamed.name = "a again";
  const std::vector<DetectorPattern> reordered{patterns[1], renamed, patterns[0]};
  Detector detector(patterns);
  const size_t midA = 3 * N;  // a's first sound is found by block 2, final with block 3
  ASSERT_TRUE(detector.feed(std::span(recording).first(midA)).occurrences.empty());
  EXPECT_TRUE(detector.replacePatterns(reordered).occurrences.empty());
  EXPECT_EQ(detector.patterns()[1].name, "a again");
  const Detections next = detector.feed(std::span(recording).subspan(midA, N));
  ASSERT_EQ(next.occurrences.size(), 1u);
  Occurrence expected = whole.occurrences[0];
  expected.pattern = 1;
  EXPECT_EQ(next.occurrences[0], expected);

  // Another threshold makes it another pattern: what was open is final at once.
  Detector raised(patterns);
  ASSERT_TRUE(raised.feed(std::span(recording).first(midA)).occurrences.empty());
  std::vector<DetectorPattern> stricter = patterns;
  stricter[0].threshold = static_cast<uint16_t>(stricter[0].threshold + 1);
  const Detections finalNow = raised.replacePatterns(stricter);
  ASSERT_EQ(finalNow.occurrences.size(), 1u);
  EXPECT_EQ(finalNow.occurrences[0], whole.occurrences[0]);
}

TEST(Detector, RefusesNoPatternsTooManyAndThresholdsAbove99) {
  const DetectorPattern one = patternOf(noise(N, 5), "one");
  EXPECT_THROW(Detector({}), std::invalid_argument);
  EXPECT_THROW(Detector(std::vector<DetectorPattern>(MAX_PATTERNS + 1, one)),
               std::invalid_argument);
  EXPECT_NO_THROW(Detector(std::vector<DetectorPattern>(MAX_PATTERNS, one)));
  DetectorPattern tooHigh = one;
  tooHigh.threshold = 100;
  EXPECT_THROW(Detector({tooHigh}), std::invalid_argument);
  EXPECT_THROW(scanRecording(noise(N, 6), std::vector{tooHigh}, 1), std::invalid_argument);
}

TEST(StrongestStretch, TheLoudestThreeSecondsOfARecording) {
  std::vector<uint8_t> recording(20 * SAMPLE_RATE, 128);
  const size_t burst = 7 * SAMPLE_RATE + 123;
  plant(recording, noise(N, 7), burst);
  const std::optional<size_t> start = strongestStretchStart(recording);
  ASSERT_TRUE(start.has_value());
  // Smoothing spreads the burst's edges over a few samples.
  EXPECT_LE(*start > burst ? *start - burst : burst - *start, 8u);
  EXPECT_EQ(strongestStretchStart(std::vector<uint8_t>(N - 1, 0)), std::nullopt);
  EXPECT_EQ(strongestStretchStart(std::vector<uint8_t>(N, 0)), size_t{0});
}

}  // namespace
}  // namespace kelvarin::detect
