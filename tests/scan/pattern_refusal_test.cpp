// Why a pattern is refused, from sound files as users bring them: each cause named,
// with its numbers, measured on the sound before its conversion to 6144 Hz.
#include "common/pattern_refusal.hpp"

#include <gtest/gtest.h>
#include <sndfile.h>

#include <cmath>
#include <functional>
#include <numbers>
#include <string>
#include <vector>

#include "common/pattern_loading.hpp"
#include "support/sound_files.hpp"
#include "tool_run.hpp"

namespace kelvarin::tools {
namespace {

using testing::cat;
using testing::quoted;
using testing::ScratchDirectory;

// Synthesises sounds that each fail as a pattern for a different cause, and checks the reason and
// the wording of the refusal. writeSound turns a function of time into a 48 kHz file. The first
// test passes such files through loadPatternSamples and acceptedPattern and inspects the
// PatternRefused they throw. The second runs the pattern tool and the scanner on similar sounds
// and looks for the same causes on standard error.
constexpr int RATE = 48000;

// `seconds` of 48 kHz 16-bit mono sound, sample by sample from the time in seconds.
void writeSound(const std::filesystem::path& file, double seconds,
                const std::function<double(double)>& sound) {
  // The product is truncated to whole frames: 4 s give 192000.
  std::vector<short> frames(static_cast<size_t>(seconds * RATE));
  for (size_t i = 0; i < frames.size(); ++i) {
    // The function has to stay within -1 to 1, or the rounded value no longer fits a short. A
    // level of 0.5 becomes 16384.
    frames[i] = static_cast<short>(std::lround(32767 * sound(static_cast<double>(i) / RATE)));
  }
  testing::writeSndfile(file, SF_FORMAT_WAV | SF_FORMAT_PCM_16, RATE, 1, frames);
}

double tone(double hz, double t) {
  return std::sin(2 * std::numbers::pi * hz * t);
}

TEST(PatternRefusal, EachCauseIsNamedWithItsNumbers) {
  ScratchDirectory dir;
  struct Case {
    std::string file;
    double seconds;
    std::function<double(double)> sound;
    RefusalReason reason;
    std::vector<std::string> messageParts;
  };
  // The numbers follow from 6144 Hz 8-bit samples. Half that rate is 3072 Hz, so a 3200 Hz tone
  // lies above the band. A level of 0.004 is 131 in 16 bits, about half of one 8-bit step of 256,
  // and comes out as 1 step. The late knock starts at 2 s, which leaves 2 of the first 3 s silent.
  const Case cases[] = {
      {"smoke-alarm.wav",
       4,
       [](double t) { return 0.5 * tone(3200, t); },
       RefusalReason::aboveBand,
       {"100% of its sound lies above the 3,072 Hz that 6144 Hz samples can carry",
        "centred near 3,200 Hz"}},
      {"whisper.wav",
       4,
       [](double t) { return 0.004 * tone(500, t); },
       RefusalReason::tooQuiet,
       {"too quiet", "its loudest sample 1 of 128 steps", "dB louder it would be accepted"}},
      {"digital-silence.wav",
       4,
       [](double) { return 0.0; },
       RefusalReason::silent,
       {"it is silent (every sample is 128)"}},
      {"late-knock.wav",
       4,
       [](double t) { return t < 2 ? 0.0 : 0.6 * tone(800, t); },
       RefusalReason::mostlySilent,
       {"silent or nearly so", "for 2.000 s of its 3 s", "kelvarin-pattern --find"}},
      {"clipped-hum.wav",
       4,
       [](double t) { return tone(50, t) > 0 ? 0.8 : -0.8; },
       RefusalReason::tooPlain,
       {"changes too seldom, louder or not", "held or clipped level"}},
      {"blip.wav",
       1,
       [](double t) { return 0.5 * tone(800, t); },
       RefusalReason::tooShort,
       {"it is 1.000 s long, a pattern is 3 s"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    writeSound(dir / c.file, c.seconds, c.sound);
    // Both calls stand inside the try, so a refusal counts whichever of them throws it; any other
    // exception type escapes and fails the test.
    try {
      const auto samples = loadPatternSamples(dir / c.file);
      acceptedPattern(samples, "pattern '" + c.file + "'", PatternOrigin{dir / c.file, 0});
      ADD_FAILURE() << "accepted";
    } catch (const PatternRefused& refused) {
      EXPECT_EQ(refused.reason, c.reason) << refused.what();
      const std::string message = refused.what();
      EXPECT_NE(message.find(c.file + "' is refused: "), std::string::npos) << message;
      for (const std::string& part : c.messageParts) {
        EXPECT_NE(message.find(part), std::string::npos) << message;
      }
      // A sound shorter than 3 s is refused for its length, and its message is not held to a count
      // of rises over 18432 samples.
      if (c.reason != RefusalReason::tooShort) {
        // The count comes from the exception itself, so the text and the field must agree without
        // the test fixing a number for each sound.
        EXPECT_NE(message.find(cat("only ", refused.rises,
                                   " of its 18432 samples rise, 4833 are "
                                   "needed")),
                  std::string::npos)
            << message;
      }
    }
  }
}

// The tools say the same, and kelvarin-pattern measures the stretch it cuts.
TEST(PatternRefusal, TheToolsGiveTheCauseOfTheStretchTheyCut) {
  ScratchDirectory dir;
  // A whistle above the band from 5 s on, after a tune that would do.
  writeSound(dir / "kitchen.wav", 9, [](double t) {
    // The tune moves up 40 Hz every quarter second, from 440 Hz to 1200 Hz just before 5 s, all
    // below the 3072 Hz limit. The whistle at 3300 Hz is above it.
    return t < 5 ? 0.5 * tone(440 + 40 * std::floor(t * 4), t) : 0.5 * tone(3300, t);
  });
  // The cut covers 5.5 s to 8.5 s, whistle throughout. Measuring from the start of the file would
  // meet the tune instead and could not give 3,300 Hz as the centre.
  const testing::ToolRun cut = testing::runPatternTool(
      dir, cat(quoted(dir / "kitchen.wav"), " --at 5.5 -o ", quoted(dir / "p.wav")));
  EXPECT_EQ(cut.exitCode, 2);
  EXPECT_NE(cut.err.find("the 3 s from 5.500 s (0:00:05.500) of"), std::string::npos) << cut.err;
  EXPECT_NE(cut.err.find("centred near 3,300 Hz"), std::string::npos) << cut.err;
  EXPECT_FALSE(std::filesystem::exists(dir / "p.wav"));

  writeSound(dir / "alarm.wav", 4, [](double t) { return 0.5 * tone(3200, t); });
  // A valid recording, so the refusal can come only from the pattern given before it.
  testing::writeCardWav(dir / "night.wav", testing::noise(4 * PATTERN_SAMPLES, 3));
  const testing::ToolRun scan =
      testing::runScan(dir, cat(quoted(dir / "alarm.wav"), " ", quoted(dir / "night.wav")));
  EXPECT_EQ(scan.exitCode, 2);
  EXPECT_NE(scan.err.find("above the 3,072 Hz"), std::string::npos) << scan.err;
}

}  // namespace
}  // namespace kelvarin::tools
