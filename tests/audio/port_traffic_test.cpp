// The port traffic of the card operations, compared in order with what the
// hardware programming must look like.
#include <gtest/gtest.h>

#include <vector>

#include "audio/dsp.hpp"
#include "audio/transfers.hpp"
#include "monitor/monitor_frame_handler.hpp"
#include "platform/port_bus.hpp"
#include "platform/services.hpp"
#include "support/card_fixture.hpp"

namespace kelvarin {
namespace {

using platform::PortAccess;
using testing::CardFixture;
using testing::ProgramFixture;
using Kind = PortAccess::Kind;

PortAccess out(uint16_t port, uint8_t value) {
  return {Kind::Out, port, value};
}

// Each mixer write is two port writes: the register number to 0x224, then the value to 0x225.
std::vector<PortAccess> mixerWrites(std::initializer_list<std::pair<uint8_t, uint8_t>> writes) {
  std::vector<PortAccess> v;
  for (auto [reg, value] : writes) {
    v.push_back(out(0x224, reg));
    v.push_back(out(0x225, value));
  }
  return v;
}

// The recorder belongs to the test while the machine only holds a pointer to it. The destructor
// body detaches it before the member is destroyed.
class TrafficTest : public ProgramFixture {
 protected:
  TrafficTest() { machine().ports().attachRecorder(&recorder); }
  ~TrafficTest() override { machine().ports().attachRecorder(nullptr); }
  platform::PortRecorder recorder;
};

// The first two fields are the program's settings; `mask` and `level` are the bytes expected in
// the mixer.
struct InputCase {
  uint8_t signalSource;
  uint8_t inputVolume;
  uint8_t mask;
  uint8_t level;
};

TEST_F(TrafficTest, ProgramInputResetsTheMixerThenRoutesAndLevelsTheSource) {
  // The level is the low five bits of the volume moved up by three: 28 gives 0xE0, and 60 & 31 is
  // 28 again.
  const InputCase cases[] = {
      {0, 28, 0x18, 0xE0},  // Line-In
      {1, 28, 0x06, 0xE0},  // CD
      {2, 28, 0x01, 0xE0},  // microphone
      {7, 28, 0x01, 0xE0},  // any other value is the microphone
      {1, 0, 0x06, 0x00},  {1, 31, 0x06, 0xF8},
      {1, 60, 0x06, 0xE0},  // only the low five bits of the volume count
  };
  for (const InputCase& c : cases) {
    SCOPED_TRACE(::testing::Message()
                 << "source " << int{c.signalSource} << " volume " << int{c.inputVolume});
    state().signalSource = static_cast<SignalSource>(c.signalSource);
    state().inputVolume = c.inputVolume;
    recorder.clear();
    programInput();
    // The write to register 0 must come first, since it resets the mixer and would wipe out the
    // others. Its value has no effect. All input levels get the same value; only the masks tell
    // the sources apart.
    EXPECT_EQ(recorder.accesses(), mixerWrites({{0x00, c.mask},
                                                {0x3C, c.mask},
                                                {0x3D, c.mask},
                                                {0x3E, c.mask},
                                                {0x36, c.level},
                                                {0x37, c.level},
                                                {0x38, c.level},
                                                {0x39, c.level},
                                                {0x3A, c.level},
                                                {0x3F, 0xC0},
                                                {0x40, 0xC0},
                                                {0x41, 0xC0},
                                                {0x42, 0xC0},
                                                {0x43, 0x00}}));
  }
}

struct EndCase {
  uint16_t irq;
  std::vector<PortAccess> traffic;
};

TEST_F(TrafficTest, EndCardInterruptReachesTheSecondControllerOnlyForIrq10) {
  const EndCase cases[] = {
      {10, {out(0x20, 0x20), out(0xA0, 0x20), {Kind::In, 0x22E, 0xFF}}},
      {5, {out(0x20, 0x20), {Kind::In, 0x22E, 0xFF}}},
      {7, {out(0x20, 0x20), {Kind::In, 0x22E, 0xFF}}},
      {2, {out(0x20, 0x20), {Kind::In, 0x22E, 0xFF}}},
  };
  for (const EndCase& c : cases) {
    SCOPED_TRACE(::testing::Message() << "irq " << c.irq);
    state().cardConfig.irq = c.irq;
    recorder.clear();
    endCardInterrupt();
    EXPECT_EQ(recorder.accesses(), c.traffic);
  }
}

class SnapshotTest : public CardFixture {
 protected:
  SnapshotTest() { machine().ports().attachRecorder(&recorder); }
  ~SnapshotTest() override { machine().ports().attachRecorder(nullptr); }
  platform::PortRecorder recorder;
};

TEST_F(SnapshotTest, RestoreWritesBackExactlyTheValuesSaved) {
  // Levels a user left behind before starting the program.
  writeMixer(0x30, 0xF8);
  // These values differ from the power-on ones, so a snapshot that missed them would be noticed.
  writeMixer(0x33, 0x58);
  writeMixer(0x3C, 0x06);
  writeMixer(0x44, 0x40);
  // The recorder has been attached since the constructor; this drops the writes that only set the
  // scene.
  recorder.clear();
  saveMixerSnapshot();

  std::vector<PortAccess> reads;
  for (unsigned reg = 0x04; reg <= 0x46; ++reg) {
    reads.push_back(out(0x224, static_cast<uint8_t>(reg)));
    // The expected value comes straight from the card model, without going through the ports, so
    // it adds no traffic of its own.
    reads.push_back({Kind::In, 0x225, card().mixerRegister(static_cast<uint8_t>(reg))});
  }
  EXPECT_EQ(recorder.accesses(), reads);
  // The snapshot's first entry is register 0x04, so a register's index is its number minus 4.
  EXPECT_EQ(state().mixerSnapshot[0x30 - 0x04], 0xF8);
  EXPECT_EQ(state().mixerSnapshot[0x33 - 0x04], 0x58);

  // A copy, so that the later comparisons do not depend on what happens to the shared state.
  const auto saved = state().mixerSnapshot;
  // This resets the mixer, so the levels set above are gone from the card before the restore.
  programInput();  // what the program does to the mixer meanwhile
  recorder.clear();
  restoreMixerSnapshot();

  std::vector<PortAccess> writes;
  for (unsigned reg = 0x04; reg <= 0x46; ++reg) {
    writes.push_back(out(0x224, static_cast<uint8_t>(reg)));
    writes.push_back(out(0x225, saved[reg - 0x04]));
  }
  EXPECT_EQ(recorder.accesses(), writes);
  // Registers 0x04 to 0x46 inclusive are 67, with two port writes each.
  ASSERT_EQ(writes.size(), 2u * 67);
  // Older registers such as 0x28 act on the same levels as newer pairs such as 0x36 and 0x37.
  // Rising order writes the finer pairs last, so their full values stand.
  for (unsigned reg = 0x04; reg <= 0x46; ++reg)
    EXPECT_EQ(card().mixerRegister(static_cast<uint8_t>(reg)), saved[reg - 0x04])
        << "register " << std::hex << reg;
}

// ---- the five transfers, on each 8-bit channel ----

enum class Transfer { Record, Play, VoiceClip, Monitor, Comparison };

// What one transfer must send. The DMA and DSP counts are separate because a repeating transfer
// runs through its buffer in several DSP blocks. Both are lengths minus one.
struct TransferCase {
  const char* name;
  Transfer transfer;
  uint8_t dmaMode;
  uint8_t dmaCountLow, dmaCountHigh;
  uint8_t rateCommand;
  uint8_t dspCommand;
  uint8_t dspCountLow, dspCountHigh;
  platform::InterruptHandler handler;
};

// Play has count 0x47FF, 18432 bytes or 3 seconds at 6144 Hz; record is 256 bytes longer. The
// monitor repeats a buffer of 480 bytes (0x01DF) in blocks of 240 (0x00EF), and the comparison one
// of 36864 in blocks of 18432, so each gets two interrupts per round.
const TransferCase TRANSFERS[] = {
    {"record", Transfer::Record, 0x44, 0xFF, 0x48, 0x42, 0xC8, 0xFF, 0x48, &transferDoneHandler},
    {"play", Transfer::Play, 0x48, 0xFF, 0x47, 0x41, 0xC0, 0xFF, 0x47, &transferDoneHandler},
    {"voice clip", Transfer::VoiceClip, 0x48, 0xFF, 0x8F, 0x41, 0xC0, 0xFF, 0x8F,
     &transferDoneHandler},
    {"monitor", Transfer::Monitor, 0x54, 0xDF, 0x01, 0x42, 0xCE, 0xEF, 0x00, &monitorFrameHandler},
    {"comparison", Transfer::Comparison, 0x54, 0xFF, 0x8F, 0x42, 0xCE, 0xFF, 0x47,
     &comparisonBlockHandler},
};

// The ports of one DMA channel. Address and count follow from the number, 2n and 2n + 1, but the
// page ports have no such pattern and are listed.
struct ChannelPorts {
  uint8_t channel;
  uint16_t address, count, page;
};

class TransferTrafficTest : public ::testing::WithParamInterface<ChannelPorts>, public CardFixture {
 protected:
  TransferTrafficTest() : CardFixture(cardOn(GetParam().channel)) {}
  static platform::SoundBlasterConfig cardOn(uint8_t channel) {
    platform::SoundBlasterConfig c;
    c.dma8 = channel;
    return c;
  }

  // Where each transfer's DMA address must point. Play, voice clip and comparison all begin at
  // sampleBufferA; a new transfer that begins elsewhere needs its own case.
  const void* regionOf(Transfer t) {
    SharedState& s = state();
    switch (t) {
      case Transfer::Record:
        return s.recordLeadIn.data();
      case Transfer::Monitor:
        return s.monitorDmaBuffer.data();
      default:
        return s.sampleBufferA.data();
    }
  }

  void start(Transfer t) {
    switch (t) {
      case Transfer::Record:
        // startSingleTransfer serves both directions and takes the choice from the shared state,
        // so this has to be set before the call.
        state().transferDirection = TransferDirection::Record;
        startSingleTransfer();
        break;
      case Transfer::Play:
        state().transferDirection = TransferDirection::Play;
        startSingleTransfer();
        break;
      case Transfer::VoiceClip:
        startVoicePlayback();
        break;
      case Transfer::Monitor:
        startMonitorCapture(&monitorFrameHandler);
        break;
      case Transfer::Comparison:
        startComparisonCapture();
        break;
    }
  }
};

TEST_P(TransferTrafficTest, EachTransferProgramsTheChannelThenTheDsp) {
  const ChannelPorts ports = GetParam();
  const auto ch = ports.channel;
  for (const TransferCase& c : TRANSFERS) {
    SCOPED_TRACE(c.name);
    SharedState& s = state();
    // Every flag starts at a non-zero value, so that both a clearing and a leaving alone can be
    // seen afterwards.
    s.transferDone = s.blockToggle = s.blockReady = 1;
    s.monitorKey = 0x011B;
    s.coincidenceCounts = {4, 5, 6};
    const uint32_t physical = platform::physicalAddress(regionOf(c.transfer));
    platform::PortRecorder recorder;
    machine().ports().attachRecorder(&recorder);
    start(c.transfer);
    machine().ports().attachRecorder(nullptr);

    // The channel number fills the two low bits of the mode byte: record on channel 3 is 0x44 | 3,
    // or 0x47.
    const auto mode = static_cast<uint8_t>(c.dmaMode | ch);
    // The channel is masked while it is reprogrammed and opened again before the DSP gets its
    // command. Writing 0x0C resets the controller's byte pointer whatever the value, which makes
    // the next address byte the low one. The DSP takes the rate high byte first (0x1800 is 6144)
    // but the count low byte first.
    const std::vector<PortAccess> expected{
        out(0x0A, static_cast<uint8_t>(ch | 4)),
        out(0x0C, mode),
        out(0x0B, mode),
        out(ports.address, static_cast<uint8_t>(physical)),
        out(ports.address, static_cast<uint8_t>(physical >> 8)),
        out(ports.page, static_cast<uint8_t>(physical >> 16)),
        out(ports.count, c.dmaCountLow),
        out(ports.count, c.dmaCountHigh),
        out(0x0A, ch),
        out(0x22C, c.rateCommand),
        out(0x22C, 0x18),
        out(0x22C, 0x00),
        out(0x22C, c.dspCommand),
        out(0x22C, 0x00),
        out(0x22C, c.dspCountLow),
        out(0x22C, c.dspCountHigh),
        out(0x21, 0x00),
    };
    // Only writes are compared; the status reads made while waiting for the DSP are left out.
    EXPECT_EQ(recorder.writes(), expected);
    EXPECT_EQ(machine().vector(s.cardConfig.irqVector), platform::handlerAddress(c.handler));
    EXPECT_TRUE(machine().cpu().interruptFlag()) << "interrupts are enabled on return";

    const bool single = c.transfer == Transfer::Record || c.transfer == Transfer::Play ||
                        c.transfer == Transfer::VoiceClip;
    if (single) {
      EXPECT_EQ(s.transferDone, 0);
      EXPECT_EQ(s.blockToggle, 1) << "a single transfer leaves the capture's flags alone";
    } else {
      EXPECT_EQ(s.blockToggle, 0);
      EXPECT_EQ(s.blockReady, 0);
      EXPECT_EQ(s.monitorKey, 0);
    }
    const bool comparison = c.transfer == Transfer::Comparison;
    // Only the comparison starts its counts afresh; the others must keep the 4 and 6 set above.
    EXPECT_EQ(s.coincidenceCounts[0], comparison ? 0 : 4);
    EXPECT_EQ(s.coincidenceCounts[2], comparison ? 0 : 6);
    resetDsp();  // ends the transfer before the next one is set up
  }
}

INSTANTIATE_TEST_SUITE_P(Channels, TransferTrafficTest,
                         ::testing::Values(ChannelPorts{0, 0x00, 0x01, 0x87},
                                           ChannelPorts{1, 0x02, 0x03, 0x83},
                                           ChannelPorts{3, 0x06, 0x07, 0x82}),
                         [](const auto& info) {
                           return "dma" + std::to_string(info.param.channel);
                         });

}  // namespace
}  // namespace kelvarin
