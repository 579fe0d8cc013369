#include "common/scan_pipeline.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sndfile.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <random>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "detect/batch_scan.hpp"
#include "host/audio/audio_file.hpp"
#include "support/sound_files.hpp"
#include "support/standard_input.hpp"
#include "tool_run.hpp"

namespace kelvarin {
namespace {

using testing::noise;
using testing::PipeFeeder;
using testing::readWhole;
using testing::ScratchDirectory;
using testing::StandardInputFrom;
using tools::SEGMENT_BLOCKS;

constexpr size_t BLOCK = PATTERN_SAMPLES;

// Everything the scan hands over; progress never goes back.
class Collector final : public tools::ResultCollector {
 public:
  void progress(uint64_t samplesDone, std::optional<uint64_t>) override {
    EXPECT_GE(samplesDone, lastProgress);
    lastProgress = samplesDone;
  }
  uint64_t lastProgress = 0;
};

detect::DetectorPattern patternOf(const std::vector<uint8_t>& samples, size_t start,
                                  const std::string& name) {
  const detect::PreparedPattern prepared = detect::preparePattern(
      std::span<const uint8_t, PATTERN_SAMPLES>(samples.data() + start, PATTERN_SAMPLES));
  EXPECT_TRUE(prepared.accepted());
  return {name, prepared.bits, DEFAULT_THRESHOLD};
}

// A noise recording with copies of three stretches of itself planted where the
// pieces meet: across the end of the first segment, on the start of the third, and
// in the last block before a tail.
struct Recording {
  std::vector<uint8_t> samples;
  std::vector<detect::DetectorPattern> patterns;
};

Recording plantedRecording(size_t length) {
  Recording recording{noise(length, 11), {}};
  const std::vector<uint8_t> sounds = noise(3 * BLOCK, 12);
  const size_t places[] = {SEGMENT_BLOCKS * BLOCK - 5000, 2 * SEGMENT_BLOCKS * BLOCK,
                           std::max(length / BLOCK, size_t{1}) * BLOCK - BLOCK};
  for (size_t p = 0; p < 3; ++p) {
    if (places[p] + BLOCK <= length) {
      std::copy_n(sounds.begin() + static_cast<std::ptrdiff_t>(p * BLOCK), BLOCK,
                  recording.samples.begin() + static_cast<std::ptrdiff_t>(places[p]));
    }
    recording.patterns.push_back(patternOf(sounds, p * BLOCK, testing::cat("p", p + 1)));
  }
  return recording;
}

void expectSameScan(const detect::ScanResult& got, const detect::ScanResult& expected) {
  ASSERT_EQ(got.blocks.size(), expected.blocks.size());
  for (size_t b = 0; b < got.blocks.size(); ++b) {
    ASSERT_EQ(got.blocks[b], expected.blocks[b]) << "block " << b;
  }
  EXPECT_EQ(got.occurrences, expected.occurrences);
}

// Every length a recording can end at (inside a segment, on a segment's end, before
// its first whole block) and every thread count: the same blocks and occurrences, in
// the same order, as the whole-file scan, from the file's segments and from a pipe.
TEST(ScanSound, EqualsTheWholeFileScanAtEveryThreadCountAndFromAPipe) {
  ScratchDirectory dir;
  const size_t lengths[] = {(2 * SEGMENT_BLOCKS + 8) * BLOCK + 1000, 2 * SEGMENT_BLOCKS * BLOCK,
                            700};
  for (const size_t length : lengths) {
    SCOPED_TRACE(length);
    const Recording recording = plantedRecording(length);
    testing::writeCardWav(dir / "recording.wav", recording.samples);
    const detect::ScanResult whole =
        detect::scanRecording(loadAudioFile(dir / "recording.wav"), recording.patterns, 1);
    if (length > 2 * SEGMENT_BLOCKS * BLOCK) {
      ASSERT_EQ(whole.occurrences.size(), 3u);
    }

    for (const unsigned threads : {1u, 2u, 3u, 8u, 15u}) {
      SCOPED_TRACE(threads);
      SoundInput input((dir / "recording.wav").string());
      ASSERT_TRUE(input.segmentable());
      Collector collector;
      const tools::ScanTotals totals =
          tools::scanSound(input, recording.patterns, {.threads = threads}, collector);
      expectSameScan(collector.result, whole);
      EXPECT_EQ(totals.samples, length);
      EXPECT_EQ(totals.blocks, length / BLOCK);
      EXPECT_EQ(collector.lastProgress, length);
    }
    for (const unsigned threads : {1u, 3u, 15u}) {
      for (const size_t blocksPerJob : {size_t{1}, SEGMENT_BLOCKS}) {
        SCOPED_TRACE(testing::cat(threads, " threads, ", blocksPerJob, " blocks a job"));
        PipeFeeder feeder(readWhole(dir / "recording.wav"));
        StandardInputFrom redirected(feeder.readEnd);
        SoundInput input{std::string(STANDARD_INPUT)};
        ASSERT_FALSE(input.segmentable());
        Collector collector;
        const tools::ScanTotals totals =
            tools::scanSound(input, recording.patterns,
                             {.threads = threads, .streamBlocksPerJob = blocksPerJob}, collector);
        expectSameScan(collector.result, whole);
        EXPECT_EQ(totals.samples, length);
      }
    }
  }
}

// 44.1 kHz stereo is resampled, and each segment's resampler starts on its own a
// second early. Its values are stable against one pass over the whole file: block
// for block within 1 of it (in practice equal: a converted sample differs only by
// float rounding, see SoundInput), and the planted sound found at the same start.
TEST(ScanSound, ResampledSegmentsGiveTheValuesOfOnePass) {
  ScratchDirectory dir;
  constexpr int RATE = 44100;
  constexpr size_t SECONDS = 3 * (2 * SEGMENT_BLOCKS + 3);
  std::mt19937 random(21);
  std::normal_distribution<float> level(0.0f, 5000.0f);
  std::vector<short> stereo;
  for (size_t i = 0; i < RATE * SECONDS * 2; ++i) {
    stereo.push_back(static_cast<short>(std::clamp(level(random), -32000.0f, 32000.0f)));
  }
  testing::writeSndfile(dir / "music.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_16, RATE, 2, stereo);
  const std::vector<uint8_t> onePass = loadAudioFile(dir / "music.wav");
  // The sound across the end of the first segment, as one pass converts it, found again.
  const std::vector<detect::DetectorPattern> patterns = {
      patternOf(onePass, SEGMENT_BLOCKS * BLOCK - 3000, "crossing")};
  const detect::ScanResult whole = detect::scanRecording(onePass, patterns, 1);
  ASSERT_EQ(whole.occurrences.size(), 1u);

  SoundInput input((dir / "music.wav").string());
  ASSERT_TRUE(input.segmentable());
  Collector collector;
  tools::scanSound(input, patterns, {.threads = 8}, collector);
  ASSERT_EQ(collector.result.blocks.size(), whole.blocks.size());
  for (size_t b = 0; b < whole.blocks.size(); ++b) {
    EXPECT_NEAR(collector.result.blocks[b].scores[0].value, whole.blocks[b].scores[0].value, 1)
        << "block " << b;
  }
  ASSERT_EQ(collector.result.occurrences.size(), 1u);
  EXPECT_EQ(collector.result.occurrences[0].startSample, whole.occurrences[0].startSample);
}

// A file that seeks, scored in stretches apart as the archive scanner's tasks score it
// (one or two segments at a time, or from a segment to the end, on any threads), gives
// exactly scanSound's blocks once the stretches are joined in order: the card's format,
// and 44.1 kHz stereo, whose every segment starts a resampler of its own.
TEST(ScoreSegments, StretchesJoinedInOrderAreScanSoundsBlocks) {
  ScratchDirectory dir;
  const size_t length = (3 * SEGMENT_BLOCKS + 5) * BLOCK + 700;
  const Recording card = plantedRecording(length);
  testing::writeCardWav(dir / "card.wav", card.samples);
  constexpr int RATE = 44100;
  std::mt19937 random(23);
  std::normal_distribution<float> level(0.0f, 5000.0f);
  std::vector<short> stereo(2 * (length * RATE / 6144));
  for (short& sample : stereo) {
    sample = static_cast<short>(std::clamp(level(random), -32000.0f, 32000.0f));
  }
  testing::writeSndfile(dir / "music.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_16, RATE, 2, stereo);
  const std::vector<uint8_t> music = loadAudioFile(dir / "music.wav");
  const std::vector<detect::DetectorPattern> musicPatterns = {
      patternOf(music, SEGMENT_BLOCKS * BLOCK - 3000, "crossing"),
      patternOf(music, 2 * SEGMENT_BLOCKS * BLOCK, "on the edge")};

  for (const auto& [name, patterns] :
       {std::pair{"card.wav", card.patterns}, std::pair{"music.wav", musicPatterns}}) {
    SCOPED_TRACE(name);
    SoundInput input((dir / name).string());
    Collector collector;
    const tools::ScanTotals totals = tools::scanSound(input, patterns, {.threads = 4}, collector);
    for (const unsigned threads : {1u, 3u}) {
      for (const uint64_t stretch : {uint64_t{1}, uint64_t{2}}) {
        SCOPED_TRACE(testing::cat(threads, " threads, stretches of ", stretch));
        tools::SegmentScores joined;
        for (uint64_t first = 0; !joined.ended; first += stretch) {
          ASSERT_LE(first, 4u);
          const tools::SegmentScores part =
              tools::scoreSegments(input, patterns, first, stretch, threads);
          joined.blocks.insert(joined.blocks.end(), part.blocks.begin(), part.blocks.end());
          joined.samples += part.samples;
          joined.ended = part.ended;
        }
        ASSERT_EQ(joined.blocks, collector.result.blocks);
        EXPECT_EQ(joined.samples, totals.samples);
      }
      const tools::SegmentScores first = tools::scoreSegments(input, patterns, 0, 1, threads);
      const tools::SegmentScores rest =
          tools::scoreSegments(input, patterns, 1, tools::TO_THE_END, threads);
      EXPECT_FALSE(first.ended);
      EXPECT_TRUE(rest.ended);
      ASSERT_EQ(first.blocks.size() + rest.blocks.size(), collector.result.blocks.size());
      EXPECT_TRUE(std::equal(rest.blocks.begin(), rest.blocks.end(),
                             collector.result.blocks.begin() + SEGMENT_BLOCKS));
      const tools::SegmentScores beyond = tools::scoreSegments(input, patterns, 9, 2, threads);
      EXPECT_TRUE(beyond.blocks.empty() && beyond.ended && beyond.samples == 0);
    }
  }
}

// Segments' own samples joined are the recording: the card's format byte for byte, a
// resampled one within a step of one pass over it (each segment on its own resampler).
TEST(ScoreSegments, SegmentSamplesJoinedAreTheRecording) {
  ScratchDirectory dir;
  const size_t length = (2 * SEGMENT_BLOCKS + 3) * BLOCK + 900;
  const std::vector<uint8_t> card = noise(length, 31);
  testing::writeCardWav(dir / "card.wav", card);
  std::vector<short> stereo(2 * (length * 44100 / 6144));
  std::mt19937 random(32);
  std::uniform_int_distribution<int> level(-9000, 9000);
  for (short& sample : stereo) sample = static_cast<short>(level(random));
  testing::writeSndfile(dir / "music.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_16, 44100, 2, stereo);

  for (const auto& [name, onePass] :
       {std::pair{"card.wav", card}, std::pair{"music.wav", loadAudioFile(dir / "music.wav")}}) {
    SCOPED_TRACE(name);
    const SoundInput input((dir / name).string());
    std::vector<uint8_t> joined;
    for (uint64_t index = 0; index < 4; ++index) {
      const std::vector<uint8_t> own = tools::segmentSamples(input, index);
      EXPECT_EQ(own.size(), std::min(SEGMENT_BLOCKS * BLOCK, onePass.size() - joined.size()));
      joined.insert(joined.end(), own.begin(), own.end());
    }
    ASSERT_EQ(joined.size(), onePass.size());
    for (size_t i = 0; i < joined.size(); ++i) {
      ASSERT_LE(std::abs(joined[i] - onePass[i]), name == std::string("card.wav") ? 0 : 1)
          << "sample " << i;
    }
  }
}

// A consumer that fails stops the scan, on every thread, and its exception comes out.
TEST(ScanSound, AConsumersExceptionStopsTheScan) {
  ScratchDirectory dir;
  const Recording recording = plantedRecording(5 * SEGMENT_BLOCKS * BLOCK);
  testing::writeCardWav(dir / "recording.wav", recording.samples);
  class Failing final : public tools::ScanConsumer {
   public:
    void block(const detect::BlockValues& values) override {
      if (values.block == SEGMENT_BLOCKS + 2) throw std::runtime_error("disk full");
    }
    void occurrence(const detect::Occurrence&) override {}
  };
  for (const unsigned threads : {1u, 15u}) {
    SoundInput input((dir / "recording.wav").string());
    Failing failing;
    EXPECT_THROW(tools::scanSound(input, recording.patterns, {.threads = threads}, failing),
                 std::runtime_error);
  }
}

}  // namespace
}  // namespace kelvarin
