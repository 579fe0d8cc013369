// Transfers running on the virtual clock: what each one moves, how often the
// card interrupts, and the comparison's endless capture block by block.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <vector>

#include "audio/dsp.hpp"
#include "audio/transfers.hpp"
#include "engine/slope_bits.hpp"
#include "platform/services.hpp"
#include "support/card_fixture.hpp"

namespace kelvarin {
namespace {

using testing::CardFixture;
using testing::CollectingSink;
using testing::SampleTableSource;

// The fixed seed gives the same bytes on each run, so a failing index can be reproduced. The
// distribution works on int because the standard does not allow it for uint8_t.
std::vector<uint8_t> randomSamples(size_t count, uint32_t seed) {
  std::mt19937 rng(seed);
  std::uniform_int_distribution<int> byte(0, 255);
  std::vector<uint8_t> v(count);
  for (auto& b : v) b = static_cast<uint8_t>(byte(rng));
  return v;
}

class TransferRunTest : public CardFixture {
 protected:
  // A source that is no multiple of a block, so that no two blocks are alike.
  SampleTableSource cd{randomSamples(3 * PATTERN_SAMPLES + 1001, 7)};
  // Collects the card's output; it receives samples only in a test that attaches it with setSink.
  CollectingSink sink;
};

TEST_F(TransferRunTest, RecordingMovesLeadInAndBufferAOnceWithOneInterrupt) {
  card().setSource(platform::CardInput::Cd, &cd);
  programInput();  // CD at level 28
  SharedState& s = state();
  // A marker in the buffer behind A: a transfer that ran too long would overwrite it.
  std::ranges::fill(s.sampleBufferB, 0x5A);
  s.transferDirection = TransferDirection::Record;
  startSingleTransfer();
  // The number of the transfer's first sample in the card's running count. Expected values are
  // taken from the source at this offset, so the time spent before the start does not matter.
  const uint64_t first = card().transfer().firstSample;

  ASSERT_TRUE(waitForFlag(s.transferDone, 3.1)) << "18,688 samples take 3.04 s";
  EXPECT_EQ(card().interruptsRaised(), 1u);
  for (size_t k = 0; k < RECORD_LEAD_IN; ++k)
    ASSERT_EQ(s.recordLeadIn[k], cd.at(first + k)) << "lead-in sample " << k;
  // The lead-in is 18,688 - 18,432 = 256 samples long, so buffer A starts with source sample first
  // + 256.
  for (size_t k = 0; k < PATTERN_SAMPLES; ++k)
    ASSERT_EQ(s.sampleBufferA[k], cd.at(first + RECORD_LEAD_IN + k)) << "sample " << k;
  EXPECT_TRUE(std::ranges::all_of(s.sampleBufferB, [](uint8_t b) { return b == 0x5A; }))
      << "nothing behind the region";
  EXPECT_FALSE(machine().dma().ready(1)) << "the handler masked the channel";

  // The flag is cleared by hand so that another interrupt would set it again; 5 seconds is longer
  // than a whole second transfer.
  s.transferDone = 0;
  machine().waitUntil(machine().now() + platform::unitsFromSeconds(5));
  EXPECT_EQ(s.transferDone, 0) << "no second interrupt";
  EXPECT_EQ(card().interruptsRaised(), 1u);
}

struct PlaybackCase {
  const char* name;
  bool voiceClip;
  size_t length;
};

// Both cases run on one machine, so interrupt and output counts carry over from the first to the
// second and are compared as differences.
TEST_F(TransferRunTest, PlaybackReadsItsRegionOnceIntoTheOutput) {
  card().setSink(&sink);
  for (const PlaybackCase c : {PlaybackCase{"pattern", false, PATTERN_SAMPLES},
                               PlaybackCase{"voice clip", true, 2 * PATTERN_SAMPLES}}) {
    SCOPED_TRACE(c.name);
    SharedState& s = state();
    // Never the zero line, so every played sample shows in the output.
    for (size_t k = 0; k < PATTERN_SAMPLES; ++k) {
      // A cycles through 129 to 255 and B through 1 to 127, so neither holds 128 and a mix-up of
      // the two halves shows at once. The period of 127 does not divide the buffer length, which
      // also exposes a shifted start.
      s.sampleBufferA[k] = static_cast<uint8_t>(129 + k % 127);
      s.sampleBufferB[k] = static_cast<uint8_t>(1 + k % 127);
    }
    programInput();
    // Has to follow programInput, which switches the input through to the output.
    writeMixer(0x3C, 0);  // as the playback does: only the pattern is heard
    const uint64_t interruptsBefore = card().interruptsRaised();
    const size_t outputBefore = sink.samples().size();
    // Sample number of the first entry in the sink. Subtracting it turns a card sample number into
    // an index into the collected output.
    const uint64_t streamStart = card().nextSample() - outputBefore;
    if (c.voiceClip) {
      startVoicePlayback();
    } else {
      s.transferDirection = TransferDirection::Play;
      startSingleTransfer();
    }
    const uint64_t first = card().transfer().firstSample;
    // The voice clip is the longer case: 36,864 samples at 6144 Hz take 6 seconds.
    ASSERT_TRUE(waitForFlag(s.transferDone, 6.1));
    // The extra second gives a repeated transfer time to show and collects the silence after the
    // end.
    machine().waitUntil(machine().now() + platform::unitsFromSeconds(1));
    EXPECT_EQ(card().interruptsRaised(), interruptsBefore + 1);

    const auto& out = sink.samples();
    ASSERT_EQ(out.size(), card().nextSample() - streamStart) << "a continuous stream";
    const size_t at = first - streamStart;
    ASSERT_GE(out.size(), at + c.length);
    for (size_t k = 0; k < c.length; ++k) {
      const uint8_t played =
          k < PATTERN_SAMPLES ? s.sampleBufferA[k] : s.sampleBufferB[k - PATTERN_SAMPLES];
      ASSERT_EQ(out[at + k], played) << "sample " << k;
    }
    // Starts where this case's output began, since the first case's pattern is still in the sink.
    // Both the samples before the transfer and those after it must lie on the zero line.
    for (size_t k = outputBefore; k < out.size(); ++k) {
      if (k >= at && k < at + c.length) continue;
      ASSERT_EQ(out[k], 0x80) << "silence at " << k;
    }
  }
}

TEST_F(TransferRunTest, ComparisonCaptureDeliversEveryBlockAcrossTheToggleWrap) {
  card().setSource(platform::CardInput::Cd, &cd);
  programInput();
  SharedState& s = state();
  const uint64_t before = card().nextSample();
  startComparisonCapture();
  const uint64_t first = card().transfer().firstSample;
  EXPECT_EQ(first, before) << "the capture starts with the next sample";

  std::vector<uint8_t> expected(PATTERN_SAMPLES);
  engine::SlopeBits expectedBits{};
  constexpr int BLOCKS = 260;  // past the 256 at which blockToggle wraps
  for (int block = 0; block < BLOCKS; ++block) {
    SCOPED_TRACE(::testing::Message() << "block " << block);
    // 18,432 samples take exactly 3 seconds, which leaves 10 ms of slack; a missed block fails
    // here instead of being made up by the next.
    ASSERT_TRUE(waitForFlag(s.blockReady, 3.01)) << "one block every 3 seconds";
    // Left set, the flag would end the next wait at once, before its block is complete.
    s.blockReady = 0;
    ASSERT_EQ(card().interruptsRaised(), static_cast<uint64_t>(block + 1));
    // The toggle is one byte: after block 255 it is back at 0, and it ends at 4 while the
    // interrupt count reaches 260.
    ASSERT_EQ(s.blockToggle, static_cast<uint8_t>(block + 1));

    const uint64_t blockStart = first + static_cast<uint64_t>(block) * PATTERN_SAMPLES;
    for (size_t k = 0; k < PATTERN_SAMPLES; ++k) expected[k] = cd.at(blockStart + k);
    // This comparison must come before the smoothing below, which overwrites expected in place.
    ASSERT_TRUE(std::ranges::equal(captureBuffer(), expected)) << "the raw block, byte for byte";

    // Repeats on the expected bytes what the program does with a block: smoothing first, then the
    // slope bits from the smoothed samples.
    engine::smoothSamples(expected, PATTERN_SAMPLES - 2);
    engine::computeSlopeBits(std::span<const uint8_t, PATTERN_SAMPLES>(expected), expectedBits);
    ASSERT_EQ(s.bitAreas.newestBlockBits.words, expectedBits.words);
    // Even blocks land in A and odd ones in B. The halves keep alternating across the wrap: block
    // 255 is in B, block 256 in A.
    const auto& half = (block % 2 == 0) ? s.sampleBufferA : s.sampleBufferB;
    ASSERT_TRUE(std::ranges::equal(half, expected)) << "A, B, A, ...: smoothed in place";
  }
}

TEST_F(TransferRunTest, ExitAutoInitialiseEndsWithTheCurrentBlockWithoutInterrupt) {
  card().setSource(platform::CardInput::Cd, &cd);
  programInput();
  SharedState& s = state();
  startComparisonCapture();
  const uint64_t first = card().transfer().firstSample;
  ASSERT_TRUE(waitForFlag(s.blockReady, 3.01));
  s.blockReady = 0;
  // Sent just after the first block ended, so the second is already under way and still has to
  // fill buffer B.
  writeDsp(0xDA);
  // Time for three more blocks, so a capture that went on would show in the flag and the count.
  machine().waitUntil(machine().now() + platform::unitsFromSeconds(10));
  EXPECT_EQ(s.blockReady, 0);
  EXPECT_EQ(card().interruptsRaised(), 1u);
  EXPECT_FALSE(card().transfer().running);
  // Compared with the unsmoothed source: no interrupt came for this block, so nothing has
  // processed it.
  for (size_t k = 0; k < PATTERN_SAMPLES; ++k)
    ASSERT_EQ(s.sampleBufferB[k], cd.at(first + PATTERN_SAMPLES + k))
        << "the block under way was completed";
}

TEST_F(TransferRunTest, HaltStopsTheCapture) {
  card().setSource(platform::CardInput::Cd, &cd);
  programInput();
  SharedState& s = state();
  startComparisonCapture();
  ASSERT_TRUE(waitForFlag(s.blockReady, 3.01));
  writeDsp(0xD0);  // the comparison's Esc: halt, then mask the channel
  // Port 0x0A masks one DMA channel: the low bits select channel 1 and bit 2 sets its mask.
  platform::out8(0x0A, 1 | 4);
  // The first block's flag is still set at this point; it is cleared after the halt, so only a
  // later block could set it again.
  s.blockReady = 0;
  machine().waitUntil(machine().now() + platform::unitsFromSeconds(10));
  EXPECT_EQ(s.blockReady, 0);
  EXPECT_EQ(card().interruptsRaised(), 1u);
}

platform::SoundBlasterConfig cardOnLine(uint8_t irq) {
  platform::SoundBlasterConfig c;
  c.irq = irq;
  return c;
}

class InterruptLineTest : public ::testing::WithParamInterface<uint8_t>, public CardFixture {
 protected:
  // The line has to be known when the machine is built, so it goes through the constructor.
  InterruptLineTest() : CardFixture(cardOnLine(GetParam())) {}
};

// A handler that left its line in service would block the second transfer.
TEST_P(InterruptLineTest, TransfersEndOneAfterTheOtherOnEachLine) {
  SharedState& s = state();
  s.transferDirection = TransferDirection::Play;
  for (int transfer = 0; transfer < 2; ++transfer) {
    SCOPED_TRACE(::testing::Message() << "transfer " << transfer);
    startSingleTransfer();
    ASSERT_TRUE(waitForFlag(s.transferDone, 3.1));
  }
  EXPECT_EQ(machine().pic().master().inService(), 0);
  EXPECT_EQ(machine().pic().slave().inService(), 0);
}

INSTANTIATE_TEST_SUITE_P(Lines, InterruptLineTest, ::testing::Values(2, 5, 7, 10),
                         [](const auto& info) { return "irq" + std::to_string(info.param); });

}  // namespace
}  // namespace kelvarin
