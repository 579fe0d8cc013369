// What the mixer does to the sound: input selection, the calibration of the
// levels and gains, clipping, and the pass-through to the output.
#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "audio/dsp.hpp"
#include "audio/transfers.hpp"
#include "platform/services.hpp"
#include "support/card_fixture.hpp"

namespace kelvarin {
namespace {

using platform::CardInput;
using testing::CardFixture;
using testing::CollectingSink;
using testing::ConstantSource;

class SoundLevelsTest : public CardFixture {
 protected:
  // Records a pattern with the mixer as it stands; the bytes of buffer A.
  std::vector<uint8_t> record() {
    SharedState& s = state();
    s.transferDirection = TransferDirection::Record;
    startSingleTransfer();
    EXPECT_TRUE(waitForFlag(s.transferDone, 3.1));
    return {s.sampleBufferA.begin(), s.sampleBufferA.end()};
  }
  // The one value every recorded sample has, or -1 when they differ.
  int recordedValue() {
    const std::vector<uint8_t> a = record();
    return std::ranges::all_of(a, [&](uint8_t b) { return b == a[0]; }) ? a[0] : -1;
  }
};

struct LevelCase {
  uint8_t volume;
  uint8_t gain;  // registers 0x3F/0x40
  float signal;  // steps of the 8-bit scale around the zero line
  int recorded;
};

TEST_F(SoundLevelsTest, LevelsAndGainsAreCalibratedToUnityAtTheProgramsSettings) {
  const LevelCase cases[] = {
      {28, 0xC0, 37, 165},                              // the program's settings: unity
      {28, 0xC0, -128, 0},                              // the whole 8-bit range passes
      {28, 0xC0, 127, 255},    {28, 0xC0, 10.4f, 138},  // rounded to the nearest step
      {28, 0xC0, -10.6f, 117}, {31, 0xC0, 40, 208},     // +6 dB: 128 + 79.8
      {31, 0xC0, 70, 255},                              // clipped at the top
      {31, 0xC0, -70, 0},                               // and at the bottom
      {24, 0xC0, 100, 168},                             // -8 dB: 128 + 39.8
      {28, 0x80, 40, 148},                              // one gain step less, -6 dB: 128 + 20.0
      {0, 0xC0, 100, 128},                              // level 0 is 56 dB down
  };
  for (const LevelCase& c : cases) {
    SCOPED_TRACE(::testing::Message() << "volume " << int{c.volume} << " gain " << std::hex
                                      << int{c.gain} << std::dec << " signal " << c.signal);
    ConstantSource source(c.signal);
    card().setSource(CardInput::Cd, &source);
    state().inputVolume = c.volume;
    programInput();
    writeMixer(0x3F, c.gain);
    writeMixer(0x40, c.gain);
    EXPECT_EQ(recordedValue(), c.recorded);
  }
}

struct SelectionCase {
  SignalSource selected;
  CardInput carrying;
  bool heard;
};

TEST_F(SoundLevelsTest, OnlyTheSelectedInputIsRecorded) {
  using S = SignalSource;
  using I = CardInput;
  const SelectionCase cases[] = {
      {S::LineIn, I::LineIn, true},
      {S::LineIn, I::Cd, false},
      {S::LineIn, I::Microphone, false},
      {S::Cd, I::LineIn, false},
      {S::Cd, I::Cd, true},
      {S::Cd, I::Microphone, false},
      {S::Microphone, I::LineIn, false},
      {S::Microphone, I::Cd, false},
      {S::Microphone, I::Microphone, true},
  };
  for (const SelectionCase& c : cases) {
    SCOPED_TRACE(::testing::Message()
                 << "selected " << int(c.selected) << " signal on input " << int(c.carrying));
    ConstantSource signal(50);
    for (CardInput input : {I::LineIn, I::Cd, I::Microphone})
      card().setSource(input, input == c.carrying ? &signal : nullptr);
    state().signalSource = c.selected;
    programInput();
    EXPECT_EQ(recordedValue(), c.heard ? 178 : 128);
  }
}

TEST_F(SoundLevelsTest, SelectedInputsAreMixedToMono) {
  ConstantSource line(30);
  ConstantSource cd(20);
  card().setSource(CardInput::LineIn, &line);
  card().setSource(CardInput::Cd, &cd);
  programInput();
  writeMixer(0x3D, 0x1E);  // Line and CD on both channels
  writeMixer(0x3E, 0x1E);
  EXPECT_EQ(recordedValue(), 128 + 50);
  writeMixer(0x3D, 0x04);  // CD on the left channel only: half of it in the mono mix
  writeMixer(0x3E, 0x00);
  EXPECT_EQ(recordedValue(), 128 + 10);
}

TEST_F(SoundLevelsTest, OutputSwitchesPassTheInputToTheOutput) {
  ConstantSource cd(50);
  CollectingSink sink;
  card().setSource(CardInput::Cd, &cd);
  card().setSink(&sink);
  programInput();  // CD switched to the output as well
  machine().waitUntil(machine().now() + platform::unitsFromSeconds(0.5));
  const size_t switchedOff = sink.samples().size();
  writeMixer(0x3C, 0);
  machine().waitUntil(machine().now() + platform::unitsFromSeconds(0.5));
  const auto& out = sink.samples();
  ASSERT_GT(switchedOff, 3000u);
  // The first samples of the stream were produced before programInput.
  EXPECT_TRUE(std::all_of(out.begin() + static_cast<std::ptrdiff_t>(switchedOff) - 3000,
                          out.begin() + static_cast<std::ptrdiff_t>(switchedOff),
                          [](uint8_t b) { return b == 178; }));
  EXPECT_TRUE(std::all_of(out.begin() + static_cast<std::ptrdiff_t>(switchedOff) + 1, out.end(),
                          [](uint8_t b) { return b == 128; }));
}

// Counts the samples it is asked for; behind an input it stands for a live
// device, which should be left alone while nothing can hear it.
class CountingSource final : public platform::AudioSource {
 public:
  void read(uint64_t, std::span<float> out, uint32_t) override {
    samplesRead_ += out.size();
    std::fill(out.begin(), out.end(), 0.0f);
  }
  uint64_t samplesRead() const { return samplesRead_; }

 private:
  uint64_t samplesRead_ = 0;
};

struct HearingCase {
  uint8_t inputLeft, inputRight, output;  // registers 0x3D, 0x3E, 0x3C
  bool heard;
};

TEST_F(SoundLevelsTest, AnInputIsReadOnlyWhileItIsHeard) {
  const HearingCase cases[] = {
      {0x00, 0x00, 0x00, false},  // the microphone switched off everywhere
      {0x1E, 0x1E, 0x1E, false},  // Line-In and CD on, the microphone off
      {0x01, 0x00, 0x00, true},   // recorded on the left channel
      {0x00, 0x01, 0x00, true},   // recorded on the right channel
      {0x00, 0x00, 0x01, true},   // passed to the output only
  };
  CountingSource mic;
  card().setSource(CardInput::Microphone, &mic);
  state().signalSource = SignalSource::Cd;
  programInput();
  for (const HearingCase& c : cases) {
    SCOPED_TRACE(::testing::Message() << std::hex << "switches " << int{c.inputLeft} << " "
                                      << int{c.inputRight} << " " << int{c.output});
    writeMixer(0x3D, c.inputLeft);
    writeMixer(0x3E, c.inputRight);
    writeMixer(0x3C, c.output);
    const uint64_t before = mic.samplesRead();
    machine().waitUntil(machine().now() + platform::unitsFromSeconds(0.25));
    if (c.heard)
      EXPECT_GT(mic.samplesRead(), before + 1000);
    else
      EXPECT_EQ(mic.samplesRead(), before);
  }
}

TEST_F(SoundLevelsTest, RecordingOnRepeatKeepsItsPlaceWhileNotHeard) {
  testing::SampleTableSource cd(std::vector<uint8_t>{10, 20, 30, 40, 50, 60, 70});
  card().setSource(CardInput::Cd, &cd);
  state().signalSource = SignalSource::Microphone;
  programInput();
  machine().waitUntil(machine().now() + platform::unitsFromSeconds(0.3));
  state().signalSource = SignalSource::Cd;
  programInput();
  SharedState& s = state();
  s.transferDirection = TransferDirection::Record;
  startSingleTransfer();
  ASSERT_TRUE(waitForFlag(s.transferDone, 3.1));
  const uint64_t first = card().transfer().firstSample + RECORD_LEAD_IN;
  for (size_t k = 0; k < s.sampleBufferA.size(); ++k)
    ASSERT_EQ(s.sampleBufferA[k], cd.at(first + k)) << k;
}

}  // namespace
}  // namespace kelvarin
