#include "host/audio/sound_input.hpp"

#include <gtest/gtest.h>
#include <sndfile.h>

#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "host/audio/audio_file.hpp"
#include "support/sound_files.hpp"

namespace kelvarin {
namespace {

using testing::noise;
using testing::ScratchDirectory;

constexpr size_t BLOCK = 18432;

// Everything read() gives, in pieces of the given sizes taken in turn.
std::vector<uint8_t> readAll(SoundInput& input, const std::vector<size_t>& pieceSizes) {
  std::vector<uint8_t> all;
  for (size_t turn = 0;; ++turn) {
    std::vector<uint8_t> piece(pieceSizes[turn % pieceSizes.size()]);
    const size_t got = input.read(piece);
    all.insert(all.end(), piece.begin(), piece.begin() + static_cast<std::ptrdiff_t>(got));
    if (got < piece.size()) return all;
  }
}

std::vector<uint8_t> segment(const SoundInput& input, uint64_t first, size_t count) {
  std::vector<uint8_t> samples(count);
  samples.resize(input.readSegment(first, samples));
  return samples;
}

std::vector<uint8_t> slice(const std::vector<uint8_t>& samples, size_t first, size_t count) {
  first = std::min(first, samples.size());
  count = std::min(count, samples.size() - first);
  return {samples.begin() + static_cast<std::ptrdiff_t>(first),
          samples.begin() + static_cast<std::ptrdiff_t>(first + count)};
}

// The card's own format and other forms at the card's rate need no resampler: read
// whole, in odd pieces or as segments, every sample is the one written.
TEST(SoundInput, InputAtTheCardsRateIsExactInPiecesAndSegments) {
  ScratchDirectory dir;
  const std::vector<uint8_t> card = noise(5 * BLOCK + 1000, 3);
  testing::writeCardWav(dir / "card.wav", card);
  std::vector<short> mono16;
  for (uint8_t sample : card) mono16.push_back(static_cast<short>((sample - 128) * 256));
  testing::writeSndfile(dir / "mono16.flac", SF_FORMAT_FLAC | SF_FORMAT_PCM_16, 6144, 1, mono16);
  testing::writeSndfile(dir / "mono16.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_16, 6144, 1, mono16);

  for (const char* name : {"card.wav", "mono16.flac", "mono16.wav"}) {
    SCOPED_TRACE(name);
    SoundInput input((dir / name).string());
    EXPECT_EQ(input.native(), std::string(name) == "card.wav");
    ASSERT_TRUE(input.segmentable());
    EXPECT_EQ(input.expectedSamples(), card.size());
    EXPECT_EQ(readAll(input, {1, 777, BLOCK, 100000}), card);
    struct Case {
      uint64_t first;
      size_t count;
    };
    const Case cases[] = {
        {0, 2 * BLOCK},          // the start
        {BLOCK, 17},             // a few samples from a block on
        {3 * BLOCK, 4 * BLOCK},  // past the end: what is there
        {5 * BLOCK, BLOCK},      // the tail alone
        {6 * BLOCK, BLOCK},      // beyond the end: nothing
    };
    for (const Case& c : cases) {
      EXPECT_EQ(segment(input, c.first, c.count), slice(card, c.first, c.count)) << c.first;
    }
  }
}

// 44.1 kHz stereo is resampled; a segment starts its resampler a second early, and
// then its samples are those of one pass over the whole file but for float rounding:
// no sample more than one step apart, and such steps rare (a sample lying within
// about 1/8000 of a step of the middle between two).
TEST(SoundInput, ResampledSegmentsAgreeWithOnePass) {
  ScratchDirectory dir;
  constexpr int RATE = 44100;
  constexpr int SECONDS = 40;
  std::mt19937 random(5);
  std::normal_distribution<float> level(0.0f, 6000.0f);
  std::vector<short> stereo;
  for (int i = 0; i < RATE * SECONDS; ++i) {
    stereo.push_back(static_cast<short>(std::clamp(level(random), -32000.0f, 32000.0f)));
    stereo.push_back(static_cast<short>(std::clamp(level(random), -32000.0f, 32000.0f)));
  }
  testing::writeSndfile(dir / "music.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_16, RATE, 2, stereo);
  SoundInput input((dir / "music.wav").string());
  ASSERT_TRUE(input.segmentable());
  const std::vector<uint8_t> onePass = readAll(input, {BLOCK});
  ASSERT_EQ(onePass.size(), size_t{6144} * SECONDS);

  size_t compared = 0, differing = 0;
  for (uint64_t first = 0; first < onePass.size(); first += 2 * BLOCK) {
    const std::vector<uint8_t> piece = segment(input, first, 3 * BLOCK);
    ASSERT_EQ(piece.size(), slice(onePass, first, 3 * BLOCK).size()) << first;
    for (size_t i = 0; i < piece.size(); ++i) {
      const int apart = std::abs(piece[i] - onePass[first + i]);
      ASSERT_LE(apart, 1) << "sample " << first + i;
      differing += apart;
    }
    compared += piece.size();
  }
  EXPECT_LE(differing * 1000, compared) << differing << " of " << compared << " differ";
}

TEST(ParseRawPcmFormat, TakesEncodingRateAndChannels) {
  const RawPcmFormat s16 = parseRawPcmFormat("s16le:44100:2");
  EXPECT_EQ(s16.encoding, RawPcmFormat::Encoding::S16Le);
  EXPECT_EQ(s16.rateHz, 44100u);
  EXPECT_EQ(s16.channels, 2u);
  EXPECT_EQ(parseRawPcmFormat("u8:6144:1").encoding, RawPcmFormat::Encoding::U8);
  EXPECT_EQ(parseRawPcmFormat("f32le:768000:64").encoding, RawPcmFormat::Encoding::F32Le);
  for (const char* bad :
       {"", "s16le", "s16le:44100", "s16be:44100:2", "s16le:0:2", "s16le:44100:0", "s16le:44100:65",
        "s16le:768001:1", "s16le:4.4:2", "s16le:44100:2:1", "s16le:-1:2", "s16le::2"}) {
    EXPECT_THROW(parseRawPcmFormat(bad), AudioFileError) << bad;
  }
}

TEST(SoundInput, ARawFormIsForStandardInputOnly) {
  ScratchDirectory dir;
  testing::writeCardWav(dir / "card.wav", noise(100, 1));
  try {
    SoundInput input((dir / "card.wav").string(), parseRawPcmFormat("u8:6144:1"));
    ADD_FAILURE() << "a raw form was taken for a file";
  } catch (const AudioFileError& e) {
    EXPECT_NE(std::string(e.what()).find("standard input only"), std::string::npos) << e.what();
  }
}

}  // namespace
}  // namespace kelvarin
