// Keys while a comparison runs: volume, threshold and check files change at
// once and within their limits, only presses act (Esc on its release), the
// grey keys act like the keypad ones, no key reaches the BIOS or the menu,
// and Esc stops the recording and returns to the menu.
#include <gtest/gtest.h>

#include <string>

#include "comparison_scenario.hpp"
#include "platform/port_bus.hpp"

namespace kelvarin {
namespace {

using platform::PortAccess;
using testing::at;

constexpr uint8_t MIXER_CD_LEFT = 0x36;

std::vector<uint8_t> repeated(std::initializer_list<uint8_t> codes, int times) {
  std::vector<uint8_t> v;
  while (times--) v.insert(v.end(), codes);
  return v;
}

class ComparisonKeysTest : public testing::ComparisonScenario {
 protected:
  explicit ComparisonKeysTest(testing::MachineSetup setup = {})
      : ComparisonScenario(std::move(setup)) {
    setInput(platform::CardInput::Cd, testing::noise(5, 30 * SAMPLE_RATE));
    writePattern(1, testing::noise(1, PATTERN_SAMPLES));
    writePattern(3, testing::noise(3, PATTERN_SAMPLES));
    startComparison(at(1));
  }
  std::string volume() { return textAt(5, 39, 2); }
  std::string threshold() { return textAt(7, 39, 2); }
  std::string checkFiles() { return textAt(6, 39, 3); }
  bool mixerWritten(const platform::PortRecorder& r) { return !r.writesTo({0x224, 0x225}).empty(); }
  platform::PortRecorder recorder_;
};

TEST_F(ComparisonKeysTest, VolumeStaysWithinZeroToThirtyOneAndReachesTheMixerAtOnce) {
  keysApart(at(1.5), {"Up", "Up", "Up"});
  check(at(1.9), [this] {
    EXPECT_EQ(volume(), "31");
    EXPECT_EQ(mixerRegister(MIXER_CD_LEFT), 31 << 3);
    machine().ports().attachRecorder(&recorder_);
  });
  keys(at(2), {"Up"});
  check(at(2.1), [this] {
    EXPECT_EQ(state().inputVolume, 31);
    EXPECT_FALSE(mixerWritten(recorder_)) << "at 31 nothing happens";
    machine().ports().attachRecorder(nullptr);
  });
  // Holding Down: the keyboard repeats the press code, each one a step.
  codes(at(2.2), repeated({0x50}, 40));
  check(at(2.4), [this] {
    EXPECT_EQ(state().inputVolume, 0);
    EXPECT_EQ(volume(), " 0");
    EXPECT_EQ(mixerRegister(MIXER_CD_LEFT), 0);
  });
  keys(at(2.5), {"Down"});
  codes(at(2.6), {0x48, 0xC8});  // keypad Up
  check(at(2.7), [this] { EXPECT_EQ(volume(), " 1"); });
  keys(at(2.8), {"Up"});  // grey Up: E0 48, E0 C8
  check(at(2.9), [this] {
    EXPECT_EQ(volume(), " 2");
    EXPECT_EQ(state().inputVolume, 2);
    EXPECT_EQ(mixerRegister(MIXER_CD_LEFT), 2 << 3);
    EXPECT_EQ(machine().vga().cursor(), (platform::CursorPosition{25, 0}));
    EXPECT_TRUE(machine().biosKeyboard().empty()) << "nothing reaches the BIOS key buffer";
  });
  keys(at(3), {"Esc"});
  run(at(3.5));
  EXPECT_EQ(state().inputVolume, 2) << "kept for the menu and the next comparison";
  EXPECT_EQ(textAt(9, 30, 13), "/CD/,  Vol. 2");
}

TEST_F(ComparisonKeysTest, ThresholdStaysWithinZeroToNinetyNine) {
  codes(at(1.5), repeated({0x49, 0xC9}, 75));  // keypad PgUp, 72 steps and 3 more
  check(at(2), [this] {
    EXPECT_EQ(state().threshold, 99);
    EXPECT_EQ(threshold(), "99");
  });
  codes(at(2.1), repeated({0xE0, 0x51, 0xE0, 0xD1}, 100));  // grey PgDn
  check(at(2.8), [this] {
    EXPECT_EQ(state().threshold, 0);
    EXPECT_EQ(threshold(), " 0");
  });
  keys(at(2.9), {"PgUp"});
  check(at(3), [this] { EXPECT_EQ(threshold(), " 1"); });
  // From 1 on every block is a coincidence (noise gives at least 1).
  keys(at(6), {"Esc"});
  run(at(6.5));
  EXPECT_EQ(state().threshold, 1);
  EXPECT_GE(state().coincidenceCounts[0], 1);
}

TEST_F(ComparisonKeysTest, CTogglesCheckFilesWhateverTheModifiers) {
  keys(at(1.5), {"C"});
  check(at(1.6), [this] { EXPECT_EQ(checkFiles(), "Yes"); });
  type(at(1.7), "C");  // Shift+C
  check(at(1.8), [this] { EXPECT_EQ(checkFiles(), "No "); });
  codes(at(1.9), {0x1D, 0x2E, 0xAE, 0x9D});  // Ctrl+C
  check(at(2), [this] { EXPECT_EQ(checkFiles(), "Yes"); });
  codes(at(2.1), {0x38, 0x2E, 0xAE, 0xB8});  // Alt+C
  check(at(2.2), [this] {
    EXPECT_EQ(checkFiles(), "No ");
    EXPECT_EQ(state().checkFilesEnabled, 0);
  });
  keys(at(2.3), {"C"});
  keys(at(3), {"Esc"});
  run(at(3.5));
  EXPECT_EQ(state().checkFilesEnabled, 1);
}

TEST_F(ComparisonKeysTest, EscActsOnItsReleaseAndNoOtherKeyReachesTheMenu) {
  codes(at(1.5), {0x01});  // Esc pressed and held
  // Keys the BIOS would act on, and menu keys, while the comparison runs.
  codes(at(1.6), {0x1D, 0x38, 0xE0, 0x53, 0xE0, 0xD3, 0xB8, 0x9D});  // Ctrl+Alt+Del
  codes(at(1.7), {0xE1, 0x1D, 0x45, 0xE1, 0x9D, 0xC5});              // Pause
  codes(at(1.8), {0x3A, 0xBA, 0x45, 0xC5, 0x1C, 0x9C, 0xE0, 0x4B, 0xE0, 0xCB});
  check(at(4.5), [this] {
    EXPECT_TRUE(comparisonRunning()) << "the press does nothing";
    EXPECT_EQ(watcher().blocks().size(), 1u) << "the first block was processed";
    EXPECT_EQ(state().threshold, 27);
    EXPECT_TRUE(machine().biosKeyboard().empty());
    machine().ports().attachRecorder(&recorder_);
  });
  codes(at(5), {0x81});  // and released
  uint64_t interruptsAtStop = 0;
  check(at(5.1), [&] {
    machine().ports().attachRecorder(nullptr);
    EXPECT_FALSE(comparisonRunning());
    interruptsAtStop = card().interruptsRaised();
    EXPECT_EQ(textAt(4, 29, 20), "M A I N      M E N U");
    EXPECT_EQ(state().menuCursor, static_cast<uint16_t>(MenuItem::Comparison))
        << "the Enter and Left typed meanwhile never reached the menu";
  });
  check(at(12), [&] {
    EXPECT_EQ(card().interruptsRaised(), interruptsAtStop) << "no block after the stop";
    EXPECT_FALSE(machine().dma().ready(1)) << "the channel is masked";
  });
  run(at(12.5));

  // The release's interrupt: the scan code, the acknowledge pulse, then the
  // stop: the DSP halts its DMA, the channel is masked, the interrupt ended.
  const auto& a = recorder_.accesses();
  const auto release = std::ranges::find(a, PortAccess{PortAccess::Kind::In, 0x60, 0x81});
  ASSERT_NE(release, a.end());
  ASSERT_GE(a.end() - release, 4);
  EXPECT_EQ(release[1].port, 0x61);
  EXPECT_EQ(release[1].kind, PortAccess::Kind::In);
  const uint8_t system = release[1].value;
  EXPECT_EQ(release[2], (PortAccess{PortAccess::Kind::Out, 0x61, uint8_t(system | 0x80)}));
  EXPECT_EQ(release[3], (PortAccess{PortAccess::Kind::Out, 0x61, uint8_t(system & 0x7F)}));
  std::vector<PortAccess> stop;
  for (auto it = release + 4; it != a.end() && stop.size() < 3; ++it)
    if (it->kind == PortAccess::Kind::Out &&
        (it->port == 0x22C || it->port == 0x0A || it->port == 0x20))
      stop.push_back(*it);
  EXPECT_EQ(stop, (std::vector<PortAccess>{{PortAccess::Kind::Out, 0x22C, 0xD0},
                                           {PortAccess::Kind::Out, 0x0A, 0x05},
                                           {PortAccess::Kind::Out, 0x20, 0x20}}));
  EXPECT_EQ(log().substr(log().rfind("\r\n")), "\r\nFinish:   9:05    7 Mar 2001");
}

TEST_F(ComparisonKeysTest, EachKeyInterruptAcknowledgesTheKeyboardAndEndsTheInterrupt) {
  check(at(1.9), [this] { machine().ports().attachRecorder(&recorder_); });
  codes(at(2), {0x49, 0xC9});  // PgUp pressed and released: two interrupts
  check(at(2.1), [this] { machine().ports().attachRecorder(nullptr); });
  keys(at(2.2), {"Esc"});
  run(at(2.5));
  std::vector<PortAccess> keyboard;
  for (const PortAccess& p : recorder_.accesses())
    if (p.port == 0x60 || p.port == 0x61 || p.port == 0x20) keyboard.push_back(p);
  ASSERT_EQ(keyboard.size(), 10u);
  for (int i = 0; i < 2; ++i) {
    const PortAccess* k = &keyboard[static_cast<size_t>(5 * i)];
    EXPECT_EQ(k[0], (PortAccess{PortAccess::Kind::In, 0x60, uint8_t(i == 0 ? 0x49 : 0xC9)}));
    const uint8_t system = k[1].value;
    EXPECT_EQ(k[1], (PortAccess{PortAccess::Kind::In, 0x61, system}));
    EXPECT_EQ(k[2], (PortAccess{PortAccess::Kind::Out, 0x61, uint8_t(system | 0x80)}));
    EXPECT_EQ(k[3], (PortAccess{PortAccess::Kind::Out, 0x61, uint8_t(system & 0x7F)}));
    EXPECT_EQ(k[4], (PortAccess{PortAccess::Kind::Out, 0x20, 0x20}));
  }
  EXPECT_EQ(state().threshold, 28) << "the press acted, the release did not";
}

// Started at 09:05:57, the comparison has its Start time in the minute
// before the Esc; no block was processed, so Finish repeats the Start time.
class EscBeforeTheFirstBlockTest : public ComparisonKeysTest {
 protected:
  EscBeforeTheFirstBlockTest() : ComparisonKeysTest(testing::MachineSetup{"2001-03-07 09:05:57"}) {}
};

TEST_F(EscBeforeTheFirstBlockTest, FinishCarriesTheStartTime) {
  keys(at(3.5), {"Esc"});  // 09:06:00.5; the first block would come at 4.3 s
  run(at(4));
  EXPECT_TRUE(watcher().blocks().empty());
  EXPECT_EQ(log(),
            "\r\n\r\nStart:    9:05    7 Mar 2001   Pattern-1   Pattern-3"
            "\r\nFinish:   9:05    7 Mar 2001");
  EXPECT_EQ(textAt(17, 30, 3), "Yes");
  EXPECT_EQ(textAt(17, 62, 3), "Yes");
}

}  // namespace
}  // namespace kelvarin
