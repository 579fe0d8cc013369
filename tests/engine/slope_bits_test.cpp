#include <gtest/gtest.h>

#include <functional>
#include <random>
#include <vector>

#include "engine/reference.hpp"
#include "engine/slope_bits.hpp"

namespace kelvarin::engine {
namespace {

TEST(SmoothSamples, WorkedExamples) {
  struct Case {
    std::vector<uint8_t> input;
    uint16_t innerCount;
    std::vector<uint8_t> expected;
  };
  const Case cases[] = {
      {{0, 0, 255, 0, 0}, 3, {0, 57, 72, 38, 0}},
      {{100, 200, 100, 200, 100}, 3, {100, 127, 136, 128, 100}},
      {{255, 255, 255, 255}, 2, {255, 254, 254, 255}},
      {{9, 200}, 0, {9, 200}},
      {{10, 99, 20}, 1, {10, 24, 20}},
  };
  for (const Case& c : cases) {
    std::vector<uint8_t> buffer = c.input;
    smoothSamples(buffer, c.innerCount);
    EXPECT_EQ(buffer, c.expected);
  }
}

TEST(SmoothSamples, SinglePassesGiveTheIntermediateValues) {
  // The reference runs the passes one after another; its first-pass results are
  // the ones quoted for these inputs.
  std::vector<uint8_t> spike{0, 0, 255, 0, 0};
  std::vector<uint8_t> once = spike;
  for (unsigned i = 1; i <= 3; ++i) {
    once[i] = static_cast<uint8_t>(((once[i - 1] + once[i + 1]) >> 2) + (once[i] >> 1));
  }
  EXPECT_EQ(once, (std::vector<uint8_t>{0, 63, 142, 35, 0}));
  reference::smooth(spike, 3);
  EXPECT_EQ(spike, (std::vector<uint8_t>{0, 57, 72, 38, 0}));
}

TEST(SmoothSamples, MatchesThreeSeparatePassesOnRandomBuffers) {
  std::mt19937 random(42);
  for (unsigned innerCount : {1u, 2u, 3u, 4u, 17u, 478u, 18430u}) {
    std::vector<uint8_t> buffer(innerCount + 2 + 5);
    for (uint8_t& sample : buffer) sample = static_cast<uint8_t>(random());
    std::vector<uint8_t> expected = buffer;
    reference::smooth(expected, innerCount);
    smoothSamples(buffer, static_cast<uint16_t>(innerCount));
    EXPECT_EQ(buffer, expected) << "innerCount " << innerCount;
  }
}

// Long buffers are smoothed in eight stretches side by side, each lane started a
// little early from a guess and checked against its neighbour; with short warm-ups
// the guesses miss and the sweep goes on one sample at a time from there. Every way
// must give the three plain passes' samples, on noise and on inputs whose passes keep
// a guess's error longest (flat stretches after a burst, the extremes).
TEST(SmoothSamples, StretchesSideBySideMatchThreeSeparatePasses) {
  std::mt19937 random(43);
  auto noise = [&](size_t size) {
    std::vector<uint8_t> v(size);
    for (uint8_t& sample : v) sample = static_cast<uint8_t>(random());
    return v;
  };
  struct Input {
    const char* name;
    std::function<uint8_t(size_t, uint8_t)> sample;  // index, a noise value
  };
  const Input inputs[] = {
      {"noise", [](size_t, uint8_t r) { return r; }},
      {"silence after bursts", [](size_t i, uint8_t r) { return i % 700 < 40 ? r : 128; }},
      {"flat odd level after bursts", [](size_t i, uint8_t r) { return i % 900 < 9 ? r : 77; }},
      {"square wave of the extremes", [](size_t i, uint8_t) { return i / 5 % 2 ? 255 : 0; }},
      {"all 255", [](size_t, uint8_t) { return 255; }},
  };
  for (const Input& input : inputs) {
    for (unsigned innerCount : {1024u, 1031u, 5000u, 18430u, 65535u}) {
      std::vector<uint8_t> buffer = noise(innerCount + 2 + 3);
      for (size_t i = 0; i < buffer.size(); ++i) buffer[i] = input.sample(i, buffer[i]);
      std::vector<uint8_t> expected = buffer;
      reference::smooth(expected, innerCount);
      for (unsigned warmUp : {0u, 1u, 3u, 64u}) {
        std::vector<uint8_t> smoothed = buffer;
        detail::smoothSamplesInStretches(smoothed, static_cast<uint16_t>(innerCount), warmUp);
        EXPECT_EQ(smoothed, expected)
            << input.name << ", " << innerCount << " samples, warm-up " << warmUp;
      }
      std::vector<uint8_t> smoothed = buffer;
      smoothSamples(smoothed, static_cast<uint16_t>(innerCount));
      EXPECT_EQ(smoothed, expected) << input.name << ", " << innerCount << " samples";
    }
  }
}

uint16_t firstWord(const std::vector<uint8_t>& samples) {
  uint16_t word = 0xAAAA;
  computeSlopeBits(samples, 1, &word);
  return word;
}

TEST(ComputeSlopeBits, WordsOfKnownSequences) {
  std::vector<uint8_t> rising(17), alternating(17), equal(17, 77);
  for (unsigned i = 0; i < 17; ++i) {
    rising[i] = static_cast<uint8_t>(i);
    alternating[i] = i % 2 ? 20 : 10;
  }
  // A single word is also the last word: its final bit is always 0.
  EXPECT_EQ(firstWord(rising), 0xFFFE);
  EXPECT_EQ(firstWord(alternating), 0xAAAA);
  EXPECT_EQ(firstWord(equal), 0x0000);

  std::vector<uint8_t> two(33);
  for (unsigned i = 0; i < 33; ++i) two[i] = static_cast<uint8_t>(i);
  std::array<uint16_t, 3> words{0x1111, 0x2222, 0x3333};
  computeSlopeBits(two, 2, &words[2]);
  EXPECT_EQ(words[2], 0xFFFF);  // word 0 compares sample 15 with sample 16 too
  EXPECT_EQ(words[1], 0xFFFE);
  EXPECT_EQ(words[0], 0x1111);  // below the destination: untouched
}

TEST(ComputeSlopeBits, WholeBlockFollowsTheRuleAtEveryTimeIndex) {
  std::mt19937 random(3);
  std::array<uint8_t, PATTERN_SAMPLES + 1> samples{};
  for (uint8_t& sample : samples) sample = static_cast<uint8_t>(random() % 4);
  struct {
    uint16_t below;
    SlopeBits area;
    uint16_t above;
  } guarded{0xBEEF, {}, 0xCAFE};
  guarded.area.words.fill(0x5A5A);
  computeSlopeBits(std::span<const uint8_t, PATTERN_SAMPLES>(samples.data(), PATTERN_SAMPLES),
                   guarded.area);
  for (unsigned t = 0; t + 1 < PATTERN_SAMPLES; ++t) {
    ASSERT_EQ(reference::timeBit(guarded.area, t), samples[t] < samples[t + 1]) << "t " << t;
  }
  EXPECT_FALSE(reference::timeBit(guarded.area, PATTERN_SAMPLES - 1));
  EXPECT_EQ(guarded.below, 0xBEEF);
  EXPECT_EQ(guarded.above, 0xCAFE);
}

// Every pair of byte values, both ways, including those either side of 128 where a
// signed comparison would turn.
TEST(ComputeSlopeBits, EveryPairOfByteValuesFollowsTheRule) {
  std::vector<uint8_t> samples;
  for (unsigned a = 0; a < 256; a += 3) {
    for (unsigned b = 0; b < 256; ++b) {
      samples.push_back(static_cast<uint8_t>(a));
      samples.push_back(static_cast<uint8_t>(b));
    }
  }
  const auto wordCount = static_cast<uint16_t>(samples.size() / 16);
  std::vector<uint16_t> words(wordCount);
  computeSlopeBits(samples, wordCount, &words[wordCount - 1]);
  for (unsigned t = 0; t + 1 < 16u * wordCount; ++t) {
    const unsigned word = words[wordCount - 1 - t / 16];
    ASSERT_EQ((word >> (15 - t % 16)) & 1, samples[t] < samples[t + 1] ? 1u : 0u) << "t " << t;
  }
}

TEST(ComputeSlopeBits, ConstantBlockIsRefused) {
  ZeroBitTable table{};
  buildZeroBitTable(table);
  for (uint8_t v : {uint8_t{0}, uint8_t{100}, uint8_t{201}, uint8_t{255}}) {
    std::array<uint8_t, PATTERN_SAMPLES> block{};
    block.fill(v);
    smoothSamples(block, PATTERN_SAMPLES - 2);
    EXPECT_EQ(block[1], 2 * (v / 2));
    EXPECT_EQ(block[PATTERN_SAMPLES - 2], 2 * (v / 2));
    EXPECT_EQ(block[PATTERN_SAMPLES - 1], v);
    SlopeBits bits{};
    computeSlopeBits(block, bits);
    const uint16_t zeros = countZeroBits(bits, table);
    // Odd values rise once where the smoothed part meets the raw last sample.
    EXPECT_EQ(zeros, v % 2 ? PATTERN_SAMPLES - 1 : PATTERN_SAMPLES);
    EXPECT_GE(zeros, ACCEPT_LIMIT);
  }
}

TEST(ZeroBits, TableAndCountsAroundTheAcceptLimit) {
  ZeroBitTable table{};
  buildZeroBitTable(table);
  EXPECT_EQ(table[0x00], 8);
  EXPECT_EQ(table[0xFF], 0);
  EXPECT_EQ(table[0x0F], 4);
  EXPECT_EQ(table[0x81], 6);

  SlopeBits area{};
  area.words.fill(0);
  EXPECT_EQ(countZeroBits(area, table), PATTERN_SAMPLES);
  area.words.fill(0xFFFF);
  EXPECT_EQ(countZeroBits(area, table), 0);

  // 4,832 or 4,833 one bits spread over the area: 13,600 zeros refuse, 13,599 accept.
  for (unsigned ones : {4832u, 4833u}) {
    area.words.fill(0);
    for (unsigned i = 0; i < ones; ++i)
      reference::setTimeBit(area, (i * 7919) % PATTERN_SAMPLES, true);
    const uint16_t zeros = countZeroBits(area, table);
    EXPECT_EQ(zeros, PATTERN_SAMPLES - ones);
    EXPECT_EQ(zeros >= ACCEPT_LIMIT, ones == 4832);
  }
}

}  // namespace
}  // namespace kelvarin::engine
