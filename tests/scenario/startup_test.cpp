// The start-up screen, the card's configuration, the two refusals and the
// voice clip that a key ends.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "program_scenario.hpp"
#include "shell/voice_clip.hpp"
#include "support/stored_screen.hpp"

namespace kelvarin {
namespace {

using testing::at;

// Runs the whole program on the emulated PC and compares its first seconds with stored screens,
// the shared state and the card's collected output. A test first installs a card, or leaves it out
// for a machine without one, and schedules keys and checks; the program executes only inside run.
// Actions given to check see the machine at their scheduled time, while expectations after run see
// what is left at the end. The derived fixtures vary the processor or the card, or locate the
// voice clip in the output.
class StartupTest : public testing::ProgramScenario {
 protected:
  explicit StartupTest(testing::MachineSetup setup = {}) : ProgramScenario(std::move(setup)) {}
  // 0x80 is the midpoint of unsigned 8-bit samples, so a stream at rest holds only this value. An
  // empty span counts as silent too.
  static bool silent(std::span<const uint8_t> samples) {
    return std::ranges::all_of(samples, [](uint8_t v) { return v == 0x80; });
  }
};

TEST_F(StartupTest, ScreenShowsBannerConfigurationAndPrompt) {
  installCard({.basePort = 0x220, .irq = 5, .dma8 = 1, .dspMajor = 4, .dspMinor = 13});
  check(at(1.0), [this] {
    // The name line and "Minimum request:" bright, the configuration, the
    // fixed parameters and the bright key prompt.
    testing::expectStoredScreen(machine().vga(), "startup");
    // Text rows run from 0 to 24, so a cursor on row 25 is out of sight.
    EXPECT_EQ(machine().vga().cursor(), (platform::CursorPosition{25, 0})) << "parked";
    EXPECT_EQ(state().mmxPresent, 1);
  });
  // No return code means that the program was still running when the scenario's end stopped it.
  EXPECT_EQ(run(at(1.5)), std::nullopt);
}

class StartupWithoutMmxTest : public StartupTest,
                              public ::testing::WithParamInterface<testing::MachineSetup> {
 protected:
  // GetParam is static and gtest sets the parameter before it builds the fixture, so it can be
  // used here although StartupTest is constructed before the WithParamInterface base.
  StartupWithoutMmxTest() : StartupTest(GetParam()) {}
};

TEST_P(StartupWithoutMmxTest, ShowsNotDetectAndRunsWithoutMmx) {
  installCard({});
  check(at(1.0), [this] {
    testing::expectStoredScreen(machine().vga(), "startup_without_mmx");
    EXPECT_EQ(state().mmxPresent, 0);
  });
  run(at(1.5));
}

INSTANTIATE_TEST_SUITE_P(
    Processors, StartupWithoutMmxTest,
    ::testing::Values(testing::MachineSetup{.hideMmx = true},
                      testing::MachineSetup{
                          .processor = platform::ProcessorModel::WithoutIdentification}),
    [](const ::testing::TestParamInfo<testing::MachineSetup>& info) {
      // hideMmx alone tells the two set-ups apart. A further one needs a name of its own, since
      // gtest rejects duplicates.
      return std::string(info.param.hideMmx ? "MmxHidden" : "NoProcessorIdentification");
    });

struct ConfigurationCase {
  uint16_t basePort;
  uint8_t irqLine, dmaChannel;
  uint8_t dspMajor, dspMinor;
  std::string address, irq, dma, version;
  uint8_t irqVector;
};

// Names both the gtest case and its stored screen, so it keeps to letters, digits and underscores.
// The first case gives port220_irq5_dma1_dsp4_5.
std::string configurationName(const ConfigurationCase& c) {
  return "port" + c.address + "_irq" + c.irq + "_dma" + c.dma + "_dsp" +
         std::to_string(c.dspMajor) + "_" + std::to_string(c.dspMinor);
}

class StartupConfigurationTest : public StartupTest,
                                 public ::testing::WithParamInterface<ConfigurationCase> {};

TEST_P(StartupConfigurationTest, FollowsTheCardsPortAndSetupRegisters) {
  const ConfigurationCase& c = GetParam();
  installCard({.basePort = c.basePort,
               .irq = c.irqLine,
               .dma8 = c.dmaChannel,
               .dspMajor = c.dspMajor,
               .dspMinor = c.dspMinor});
  // Read before run, while the vector is still the one the program will find; the check expects
  // exactly this value to have been saved.
  const platform::FarPointer vectorFound = machine().vector(c.irqVector);
  check(at(1.0), [&] {
    testing::expectStoredScreen(machine().vga(), "startup_" + configurationName(c));
    EXPECT_EQ(state().cardConfig.basePort, c.basePort);
    EXPECT_EQ(state().cardConfig.irqVector, c.irqVector);
    EXPECT_EQ(state().savedIrqVector, vectorFound);
  });
  run(at(1.5));
}

// Each case is compared with its own stored screen, so a new case also needs a screen under the
// name configurationName gives it.
INSTANTIATE_TEST_SUITE_P(
    Cards, StartupConfigurationTest,
    ::testing::Values(ConfigurationCase{0x220, 5, 1, 4, 5, "220", "5", "1", "4. 5", 0x0D},
                      ConfigurationCase{0x260, 10, 0, 4, 13, "260", "10", "0", "4.13", 0x72},
                      ConfigurationCase{0x260, 7, 3, 4, 12, "260", "7", "3", "4.12", 0x0F},
                      ConfigurationCase{0x240, 2, 1, 4, 0, "240", "2", "1", "4. 0", 0x0A},
                      ConfigurationCase{0x280, 5, 3, 5, 1, "280", "5", "3", "5. 1", 0x0D}),
    [](const ::testing::TestParamInfo<ConfigurationCase>& info) {
      return configurationName(info.param);
    });

TEST_F(StartupTest, NoCardIsRefusedWithReturnCodeOne) {
  // The 60 seconds are only an upper bound. A program that hung instead of refusing would give no
  // return code and fail the comparison.
  EXPECT_EQ(run(at(60)), 1);
  testing::expectStoredScreen(machine().vga(), "startup_no_card");
}

TEST_F(StartupTest, EarlyCardIsRefusedWithItsVersion) {
  installCard({.dspMajor = 3, .dspMinor = 2});
  EXPECT_EQ(run(at(60)), 1);
  testing::expectStoredScreen(machine().vga(), "startup_early_card");
  EXPECT_TRUE(silent(heard()));
}

// A DSP that passes its reset but never answers the version request reads as
// version 0. 0 and is refused like an old card, instead of hanging.
TEST_F(StartupTest, CardThatDoesNotAnswerTheVersionIsRefused) {
  installCard({.dspHangsAfterReset = true});
  EXPECT_EQ(run(at(60)), 1);
  testing::expectStoredScreen(machine().vga(), "startup_card_without_version");
}

class StartupSoundTest : public StartupTest {
 protected:
  StartupSoundTest() { installCard({}); }
  // Where the clip starts in the output stream: its first sound, less the
  // silence it opens with.
  size_t clipStart(size_t from = 0) const {
    // The clip's opening silence can't be told from the idle output before it, so the search goes
    // by the first audible sample. With 100 silent samples in the clip and the first sound at
    // 5000, the result is 4900.
    const auto clip = voiceClip();
    const size_t lead = static_cast<size_t>(
        std::ranges::find_if(clip, [](uint8_t v) { return v != 0x80; }) - clip.begin());
    // There must be a sound at or after `from`; otherwise the search stops at the end of the
    // stream and the result marks no clip. The index returned counts from the start of the stream,
    // not from `from`.
    const auto sound = std::ranges::find_if(heard().begin() + static_cast<std::ptrdiff_t>(from),
                                            heard().end(), [](uint8_t v) { return v != 0x80; });
    return static_cast<size_t>(sound - heard().begin()) - lead;
  }
  // Turns a machine time into an index into heard(), which works because the output is collected
  // from the machine's start.
  static size_t sampleAt(double seconds) { return static_cast<size_t>(seconds * SAMPLE_RATE); }
};

TEST_F(StartupSoundTest, KeyInTheFirstTwoSecondsOpensTheMenuWithoutSound) {
  keys(at(1.0), {"Space"});
  check(at(1.5), [this] { EXPECT_EQ(textAt(4, 29, 20), "M A I N      M E N U"); });
  // Runs far beyond the two seconds after which the clip would begin, so silence means it was
  // cancelled and not just still to come.
  run(at(12));
  EXPECT_TRUE(silent(heard())) << "not one sample of the clip";
  EXPECT_EQ(textAt(4, 29, 20), "M A I N      M E N U");
}

TEST_F(StartupSoundTest, ClipPlaysAfterTwoSecondsAndAKeyStopsIt) {
  keys(at(4.0), {"x"});
  run(at(12));
  const size_t start = clipStart();
  EXPECT_NEAR(static_cast<double>(start), 2.0 * SAMPLE_RATE, 0.1 * SAMPLE_RATE);  // 36 ticks
  const size_t keyAt = sampleAt(4.0);
  // Keeps the range compared below from running backwards if the clip began only after the key.
  ASSERT_LT(start, keyAt);
  const auto clip = voiceClip();
  EXPECT_TRUE(std::equal(heard().begin() + static_cast<std::ptrdiff_t>(start),
                         heard().begin() + static_cast<std::ptrdiff_t>(keyAt), clip.begin()))
      << "the clip from its start";
  // The 0.02 seconds leave the program time to notice the key and stop the card.
  EXPECT_TRUE(silent(std::span(heard()).subspan(keyAt + sampleAt(0.02))))
      << "the sound stops as soon as the menu is shown";
  EXPECT_EQ(textAt(4, 29, 20), "M A I N      M E N U");
}

TEST_F(StartupSoundTest, ClipRepeatsAfterAPauseUntilAKey) {
  run(at(14));
  const auto clip = voiceClip();
  const size_t first = clipStart();
  // The first playing must lie completely in the output before it is compared and before the
  // search for the second starts behind it.
  ASSERT_LT(first + clip.size(), heard().size());
  EXPECT_TRUE(
      std::equal(clip.begin(), clip.end(), heard().begin() + static_cast<std::ptrdiff_t>(first)));
  const size_t second = clipStart(first + clip.size());
  // The timer ticks about 18.2 times a second, so 72 ticks are 3.96 seconds, within the tolerance
  // of 0.1.
  EXPECT_NEAR(static_cast<double>(second - first - clip.size()), 4.0 * SAMPLE_RATE,
              0.1 * SAMPLE_RATE)
      << "about 4 seconds (72 ticks) of pause";
  // The scenario may end in the middle of the second playing, so only the part that was heard is
  // compared.
  const size_t played = heard().size() - second;
  EXPECT_TRUE(std::equal(clip.begin(), clip.begin() + static_cast<std::ptrdiff_t>(played),
                         heard().begin() + static_cast<std::ptrdiff_t>(second)));
}

TEST_F(StartupTest, KeysTypedAheadAreAllDiscarded) {
  installCard({});
  // The codes all enter the BIOS buffer at one moment, so the key that ends the wait has others
  // behind it. A Down left for the menu would move the cursor away from 0.
  typeAhead(at(1.0), {"Down", "Down", "Right", "Enter", "Esc", "Up"});
  check(at(3.0), [this] {
    EXPECT_EQ(state().menuCursor, 0);
    testing::expectStoredScreen(machine().vga(), "menu_without_patterns");
  });
  EXPECT_EQ(run(at(3.5)), std::nullopt) << "no key was taken as a menu command";
}

}  // namespace
}  // namespace kelvarin
