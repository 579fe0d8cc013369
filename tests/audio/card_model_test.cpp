// The card model as the program finds and talks to it: reset at the base
// port, version, configuration registers, the mixer's power-on values, the
// interrupt and its acknowledge, and a DSP that stops answering.
#include <gtest/gtest.h>

#include <algorithm>
#include <sstream>

#include "audio/dsp.hpp"
#include "audio/transfers.hpp"
#include "platform/services.hpp"
#include "support/card_fixture.hpp"

namespace kelvarin {
namespace {

using platform::PortAccess;
using platform::SoundBlasterConfig;
using testing::CardFixture;

// Only the base port differs from the default configuration.
SoundBlasterConfig cardAt(uint16_t base) {
  SoundBlasterConfig c;
  c.basePort = base;
  return c;
}

class ResetTest : public ::testing::WithParamInterface<uint16_t>, public CardFixture {
 protected:
  // The fixture takes the card's configuration in its constructor, so the parameter has to be
  // passed here; by the test body the card already exists.
  ResetTest() : CardFixture(cardAt(GetParam())) {}
};

TEST_P(ResetTest, OnlyTheCardsBasePortAnswersTheReset) {
  // The card stays at the parameter's port while the program's idea of the port moves through all
  // four. With the card at 0x240, resetDsp gives 0 for 0x220, 0xAA for 0x240, and 0 again for
  // 0x260 and 0x280.
  for (uint16_t candidate : {0x220, 0x240, 0x260, 0x280}) {
    SCOPED_TRACE(::testing::Message() << std::hex << candidate);
    state().cardConfig.basePort = candidate;
    // An empty bus reads 0xFF everywhere: the data port never gives 0xAA,
    // and the bounded polling ends.
    EXPECT_EQ(resetDsp(), candidate == GetParam() ? 0xAA : 0);
  }
}

INSTANTIATE_TEST_SUITE_P(BasePorts, ResetTest, ::testing::Values(0x220, 0x240, 0x260, 0x280),
                         [](const auto& info) {
                           // Test names may hold only letters, digits and underscores and must
                           // differ within the suite; hexadecimal without a prefix gives "at220".
                           std::ostringstream name;
                           name << "at" << std::hex << info.param;
                           return name.str();
                         });

class CardTest : public CardFixture {};

TEST_F(CardTest, ResetAnswerComesAfterAShortDelayAndOnce) {
  // The reset is a pulse at base + 6: first 1, then 0. The DSP's answer becomes due after the 0.
  platform::out8(0x226, 1);
  platform::out8(0x226, 0);
  EXPECT_FALSE(platform::in8(0x22E) & 0x80) << "not at once";
  // The check above was already one poll, so counting starts at 1. A card that never answers ends
  // the loop at 1000 and fails the next check instead of hanging the test.
  int polls = 1;
  while (!(platform::in8(0x22E) & 0x80) && polls < 1000) ++polls;
  EXPECT_LT(polls, 1000);
  // The peeks must come before the real read: in8 at the data port takes the byte away, and bit 7
  // of 0x22E falls with it.
  EXPECT_EQ(machine().ports().peek(0x22A), 0xAA);
  EXPECT_TRUE(machine().ports().peek(0x22E) & 0x80) << "a peek takes nothing";
  EXPECT_EQ(platform::in8(0x22A), 0xAA);
  EXPECT_FALSE(platform::in8(0x22E) & 0x80) << "the answer is read only once";
}

struct VersionCase {
  uint8_t major, minor;
};

SoundBlasterConfig withVersion(VersionCase v) {
  SoundBlasterConfig c;
  c.dspMajor = v.major;
  c.dspMinor = v.minor;
  return c;
}

class VersionTest : public ::testing::WithParamInterface<VersionCase>, public CardFixture {
 protected:
  VersionTest() : CardFixture(withVersion(GetParam())) {}
};

TEST_P(VersionTest, VersionRequestGivesTheConfiguredVersion) {
  ASSERT_EQ(resetDsp(), 0xAA);
  // Command 0xE1 queues two bytes, major first, so the order of the two reads below matters.
  writeDsp(0xE1);
  EXPECT_EQ(readDsp(), GetParam().major);
  EXPECT_EQ(readDsp(), GetParam().minor);
}

INSTANTIATE_TEST_SUITE_P(Versions, VersionTest,
                         ::testing::Values(VersionCase{4, 5}, VersionCase{3, 2},
                                           VersionCase{4, 13}),
                         [](const auto& info) {
                           // std::to_string promotes the uint8_t to int and so prints digits:
                           // version 4.13 becomes "dsp4_13".
                           return "dsp" + std::to_string(info.param.major) + "_" +
                                  std::to_string(info.param.minor);
                         });

struct ResourceCase {
  uint8_t irq, dma8;
  uint8_t interruptSetup, dmaSetup;
};

SoundBlasterConfig withResources(ResourceCase r) {
  SoundBlasterConfig c;
  c.irq = r.irq;
  c.dma8 = r.dma8;
  return c;
}

class ResourcesTest : public ::testing::WithParamInterface<ResourceCase>, public CardFixture {
 protected:
  ResourcesTest() : CardFixture(withResources(GetParam())) {}
};

TEST_P(ResourcesTest, ConfigurationRegistersReportTheCardsLineAndChannels) {
  const ResourceCase c = GetParam();
  EXPECT_EQ(readMixer(0x80), c.interruptSetup);
  EXPECT_EQ(readMixer(0x81), c.dmaSetup);
  // 0x0F would select all four lines at once, which no row expects, so a write that took effect
  // would show in the reads below.
  writeMixer(0x80, 0x0F);  // the resources are set on the card
  writeMixer(0x00, 0);     // and survive a mixer reset
  EXPECT_EQ(readMixer(0x80), c.interruptSetup);
  EXPECT_EQ(readMixer(0x81), c.dmaSetup);
}

INSTANTIATE_TEST_SUITE_P(
    Resources, ResourcesTest,
    ::testing::Values(ResourceCase{2, 0, 0x01, 0x21}, ResourceCase{5, 1, 0x02, 0x22},
                      ResourceCase{7, 3, 0x04, 0x28}, ResourceCase{10, 1, 0x08, 0x22}),
    [](const auto& info) {
      return "irq" + std::to_string(info.param.irq) + "_dma" + std::to_string(info.param.dma8);
    });

TEST(CardResourcesTest, ImpossibleResourcesAreRefused) {
  // The unary plus turns each lambda into a plain function pointer. Without it the three closures
  // have different types and the list's element type cannot be deduced.
  for (auto change :
       {+[](SoundBlasterConfig& c) { c.basePort = 0x230; },
        +[](SoundBlasterConfig& c) { c.irq = 9; }, +[](SoundBlasterConfig& c) { c.dma8 = 2; }}) {
    // A fresh configuration for each change, so that one wrong field alone has to cause the
    // refusal.
    SoundBlasterConfig c;
    change(c);
    EXPECT_THROW(platform::validate(c), std::invalid_argument);
  }
}

TEST_F(CardTest, MixerResetGivesThePowerOnValues) {
  // Register and expected value. The last three are older registers that pack two levels into one
  // byte: 0xC0 on both sides reads as 0xCC.
  const std::pair<uint8_t, uint8_t> powerOn[] = {
      {0x30, 0xC0}, {0x31, 0xC0}, {0x32, 0xC0}, {0x33, 0xC0}, {0x36, 0x00}, {0x38, 0x00},
      {0x3A, 0x00}, {0x3C, 0x1F}, {0x3D, 0x15}, {0x3E, 0x0B}, {0x3F, 0x00}, {0x41, 0x00},
      {0x43, 0x00}, {0x44, 0x80}, {0x46, 0x80}, {0x22, 0xCC}, {0x04, 0xCC}, {0x28, 0x00},
  };
  for (auto [reg, value] : powerOn) EXPECT_EQ(readMixer(reg), value) << std::hex << int{reg};
  // Level 31 sits in the top five bits of the register: 31 << 3 = 0xF8. That check proves the
  // values had left their defaults before the reset is tried.
  state().inputVolume = 31;
  programInput();
  writeMixer(0x30, 0x18);
  EXPECT_EQ(readMixer(0x36), 0xF8);
  // The write itself resets the mixer; the data byte, here 0x55, does not matter.
  writeMixer(0x00, 0x55);
  for (auto [reg, value] : powerOn) EXPECT_EQ(readMixer(reg), value) << std::hex << int{reg};
}

TEST_F(CardTest, OlderLevelRegistersActOnTheSixteensPairs) {
  writeMixer(0x28, 0xF0);  // CD: left loudest, right off
  EXPECT_EQ(readMixer(0x36), 0xF8);
  EXPECT_EQ(readMixer(0x37), 0x00);
  // Reading back through the older register keeps just the upper four bits of each side: 0xA8
  // gives A, 0x50 gives 5, and bit 3 of 0xA8 is lost.
  writeMixer(0x38, 0xA8);
  writeMixer(0x39, 0x50);
  EXPECT_EQ(readMixer(0x2E), 0xA5);
}

TEST_F(CardTest, BlockEndRaisesTheLineUntilStatusPortIsRead) {
  platform::disableInterrupts();  // no handler runs: the line is looked at directly
  // Clears the whole mask of the first interrupt controller, so the request can be latched there.
  platform::out8(0x21, 0x00);
  programDmaChannel(0x44, state().sampleBufferA.data(), 16);
  // Sets the input rate, high byte first: 0x1800 = 6144 Hz.
  writeDsp(0x42);
  writeDsp(0x18);
  writeDsp(0x00);
  // Starts a single 8-bit input block; the next byte selects unsigned mono. The length follows low
  // byte first and is one less than the count: 15 for 16 samples.
  writeDsp(0xC8);
  writeDsp(0x00);
  writeDsp(15);
  writeDsp(0);
  // 16 samples take about 2.6 ms, so 10 ms would hold three such blocks; a count of 1 shows that
  // the transfer did not repeat.
  machine().waitUntil(machine().now() + platform::unitsFromSeconds(0.01));
  EXPECT_EQ(card().interruptsRaised(), 1u);
  EXPECT_TRUE(machine().pic().master().requests() & (1u << 5));
  EXPECT_EQ(readMixer(0x82) & 1, 1) << "8-bit interrupt pending";
  // Bit 7 is clear because no data byte waits; an interrupt alone does not set it.
  EXPECT_EQ(machine().ports().peek(0x22E), 0x7F);
  EXPECT_TRUE(card().interruptPending()) << "a peek at the status acknowledges nothing";
  platform::in8(0x22E);
  EXPECT_FALSE(card().interruptPending());
  EXPECT_EQ(readMixer(0x82) & 1, 0);
  platform::enableInterrupts();
}

class HangingCardTest : public CardFixture {
 protected:
  // Static because it runs before the fixture's base class is constructed.
  static SoundBlasterConfig hanging() {
    SoundBlasterConfig c;
    c.dspHangsAfterReset = true;
    return c;
  }
  HangingCardTest() : CardFixture(hanging()) {}

  size_t count(PortAccess::Kind kind, uint16_t port) const {
    return static_cast<size_t>(std::ranges::count_if(recorder.accesses(), [&](const PortAccess& a) {
      return a.kind == kind && a.port == port;
    }));
  }
  // Attached after the reset, so the counts leave out the reset's own polling. It is destroyed
  // before the base class, hence the detaching at the end of the test.
  platform::PortRecorder recorder;
};

TEST_F(HangingCardTest, ReadAndWriteGiveUpOnACardThatStopsAnswering) {
  ASSERT_EQ(resetDsp(), 0xAA) << "the card passes the reset";
  machine().ports().attachRecorder(&recorder);
  const uint64_t before = machine().now();

  writeDsp(0xE1);
  // writeDsp polls 0x22C for readiness and sends to the same port, so reads and writes are counted
  // apart.
  EXPECT_EQ(count(PortAccess::Kind::Out, 0x22C), 0u) << "the byte is dropped";
  EXPECT_EQ(count(PortAccess::Kind::In, 0x22C), DSP_POLL_LIMIT);

  recorder.clear();
  // The caller cannot tell this 0 from a real zero byte; the port counts below show that the data
  // port was not read at all.
  EXPECT_EQ(readDsp(), 0) << "no answer reads as 0";
  EXPECT_EQ(count(PortAccess::Kind::In, 0x22E), DSP_POLL_LIMIT);
  EXPECT_EQ(count(PortAccess::Kind::In, 0x22A), 0u);
  machine().ports().attachRecorder(nullptr);

  // Both waits together cost about a tenth of a second of machine time.
  EXPECT_LT(machine().now() - before, platform::unitsFromSeconds(0.2));
}

}  // namespace
}  // namespace kelvarin
