// The signal monitor's keys on the running program: the source, the volume
// at its limits, the keys it ignores and the way back to the main menu.
#include <gtest/gtest.h>

#include "core/card_registers.hpp"
#include "monitor_scenario.hpp"

namespace kelvarin {
namespace {

using namespace testing;

// The base class queues the keys that open the monitor, and the recorder is attached before run(),
// so the counts cover the whole program run. Opening the monitor gives one capture start; each
// accepted change of source or volume adds one stop and one start. The tests therefore tell an
// ignored key from an obeyed one by whether the counts stand still.
class MonitorKeysTest : public MonitorScenario {
 protected:
  MonitorKeysTest() { machine().ports().attachRecorder(&ports_); }
  // The recorder is a member of this class and is destroyed before the base class with the
  // machine, so it must be detached here.
  ~MonitorKeysTest() override { machine().ports().attachRecorder(nullptr); }

  // Capture starts and stops the program has sent to the DSP so far.
  int dspWrites(uint8_t value) {
    // Bytes are matched by value alone among all writes to the DSP's write port, 0x22C.
    int n = 0;
    for (const auto& a : ports_.writesTo({0x22C}))
      if (a.value == value) ++n;
    return n;
  }
  int captureStarts() { return dspWrites(card::DSP_INPUT_AUTO_INIT); }
  int captureStops() { return dspWrites(card::DSP_EXIT_AUTO_INIT_8BIT); }

  platform::PortRecorder ports_;
};

TEST_F(MonitorKeysTest, EnterThreeTimesGoesRoundTheSources) {
  struct Step {
    double at;
    std::string name;
    uint8_t source;
    uint8_t inputSwitches;  // mixer register 0x3D: 0x06 CD, 0x18 Line-In, 0x01 microphone
  };
  // Each check comes 0.1 s before the next Enter. Names are padded to ten cells, so remains of
  // "Microphone" behind "CD" would fail the comparison.
  const Step steps[] = {{0.9, "CD        ", 1, 0x06},
                        {1.4, "Microphone", 2, 0x01},
                        {1.9, "Line-In   ", 0, 0x18},
                        {2.4, "CD        ", 1, 0x06}};
  keys(at(1.0), {"Enter"});
  keys(at(1.5), {"Enter"});
  keys(at(2.0), {"Enter"});
  for (const Step& s : steps)
    check(at(s.at), [this, s] {
      EXPECT_EQ(graphicsText(23, 45, 10), s.name) << s.at;
      EXPECT_EQ(textColour(23, 45, 10), WHITE) << s.at;
      EXPECT_EQ(state().signalSource, s.source) << s.at;
      EXPECT_EQ(mixerRegister(card::MIXER_INPUT_LEFT_SWITCHES), s.inputSwitches) << s.at;
    });
  // One start from opening the monitor and one for each of the three Enters.
  check(at(2.5), [this] { EXPECT_EQ(captureStarts(), 4); });
  run(at(2.6));
}

TEST_F(MonitorKeysTest, UpAtThirtyOneIsTakenAndIgnoredWithoutARestart) {
  // The volume opens at 28, so three steps reach 31: four starts with the opening one, but only
  // three stops.
  keysApart(at(1.0), {"Up", "Up", "Up"});
  check(at(1.6), [this] {
    EXPECT_EQ(graphicsText(24, 45, 2), "31");
    EXPECT_EQ(state().inputVolume, 31);
    EXPECT_EQ(captureStarts(), 4);
    EXPECT_EQ(captureStops(), 3);
    // The level sits in the upper five bits of the register, so 31 is written as 248.
    EXPECT_EQ(mixerRegister(card::MIXER_CD_LEFT), 31 << 3);
  });
  keysApart(at(1.7), {"Up", "Up"});
  check(at(2.3), [this] {
    EXPECT_EQ(graphicsText(24, 45, 2), "31");
    EXPECT_EQ(captureStarts(), 4) << "no restart";
    EXPECT_EQ(captureStops(), 3);
    EXPECT_TRUE(machine().biosKeyboard().empty()) << "the keys were taken";
    EXPECT_EQ(state().monitorKey, 0);
    EXPECT_NE(state().blockToggle, 0) << "the capture goes on";
  });
  // A step down shows that the limit has not blocked the keys: 31 becomes 30 and the fifth start
  // follows.
  keys(at(2.4), {"Down"});
  check(at(2.8), [this] {
    EXPECT_EQ(graphicsText(24, 45, 2), "30");
    EXPECT_EQ(captureStarts(), 5);
  });
  run(at(2.9));
}

TEST_F(MonitorKeysTest, DownAtZeroAndOtherKeysAreTakenAndIgnored) {
  // Set after the start-up key at 0.2 s and before the Enter at 0.5 s, so the monitor opens at 1
  // and a single Down reaches the limit.
  check(at(0.4), [] { state().inputVolume = 1; });  // before the monitor opens
  keysApart(at(1.0), {"Down", "Down", "x", "Left", "F5", "Space"});
  check(at(2.0), [this] {
    EXPECT_EQ(graphicsText(24, 45, 2), " 0");
    EXPECT_EQ(state().inputVolume, 0);
    EXPECT_EQ(captureStarts(), 2) << "only the first Down restarted the capture";
    EXPECT_TRUE(machine().biosKeyboard().empty());
    EXPECT_EQ(graphicsText(23, 45, 10), "CD        ");
  });
  run(at(2.1));
}

TEST_F(MonitorKeysTest, EscReturnsToTheMenuInTextModeWithTheNewSource) {
  keys(at(1.0), {"Enter"});  // Microphone
  keys(at(1.3), {"R"});
  keys(at(1.6), {"Esc"});
  check(at(2.0), [this] {
    EXPECT_FALSE(vga().graphicsMode());
    EXPECT_EQ(vga().mode(), platform::VIDEO_MODE_TEXT);
    EXPECT_EQ(textAt(0, 23, 16), "*** Kelvarin ***");
    EXPECT_NE(screenRow(9).find("/Mic/"), std::string::npos) << screenRow(9);
    EXPECT_EQ(state().signalSource, 2);
  });
  // The red line stays on for the next visit.
  keys(at(2.1), {"Enter"});
  check(at(2.6), [this] {
    EXPECT_TRUE(vga().graphicsMode());
    EXPECT_EQ(graphicsText(23, 45, 10), "Microphone");
    EXPECT_EQ(graphicsText(26, 45, 3), "On ");
  });
  run(at(2.7));
}

}  // namespace
}  // namespace kelvarin
