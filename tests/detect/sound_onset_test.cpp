// Where the sound in a cut begins: followed back from inside it, found ahead of it,
// across a pause between notes, and nothing where there is only background.
#include "detect/sound_onset.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <optional>
#include <string>
#include <vector>

#include "planted_sounds.hpp"

namespace kelvarin::detect {
namespace {

constexpr size_t N = PATTERN_SAMPLES;
constexpr size_t SECOND = SAMPLE_RATE;

// Background hiss of a step or so, with notes of a 660 Hz tone laid over it.
struct Note {
  size_t at, length;
};
std::vector<uint8_t> recordingWith(size_t length, const std::vector<Note>& notes) {
  const std::vector<uint8_t> hiss = noise(length, 31);
  std::vector<uint8_t> samples(length);
  for (size_t i = 0; i < length; ++i) samples[i] = static_cast<uint8_t>(127 + hiss[i] % 3);
  for (const Note& note : notes) {
    for (size_t i = 0; i < note.length; ++i) {
      const double tone =
          60 * std::sin(2 * std::numbers::pi * 660 * static_cast<double>(i) / SAMPLE_RATE);
      samples[note.at + i] = static_cast<uint8_t>(std::lround(samples[note.at + i] + tone));
    }
  }
  return samples;
}

TEST(SoundOnset, FoundBackAcrossPausesAheadOfTheCutOrNotAtAll) {
  // A jingle from 2 s: a note of 1.5 s, a pause of 0.1 s, a note of 1 s.
  const size_t start = 2 * SECOND, pauseEnd = start + 3 * SECOND / 2 + SECOND / 10;
  const std::vector<uint8_t> jingle =
      recordingWith(10 * SECOND, {{start, 3 * SECOND / 2}, {pauseEnd, SECOND}});
  const std::vector<uint8_t> underWay = recordingWith(10 * SECOND, {{0, 2 * SECOND}});
  struct Case {
    std::string name;
    const std::vector<uint8_t>& recording;
    size_t cut;
    std::optional<size_t> onset;
  };
  const Case cases[] = {
      {"the cut begins 0.441 s into the sound", jingle, start + 2709, start},
      {"the cut begins in the quiet before it", jingle, start - 3 * SECOND / 10, start},
      {"the cut begins in the pause between the notes", jingle, pauseEnd - 300, start},
      {"the cut begins in the second note", jingle, pauseEnd + 1000, start},
      {"under way from the recording's start", underWay, SECOND, 0},
      {"only background in the cut", jingle, 6 * SECOND, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::optional<size_t> onset = soundOnset(c.recording, c.cut, N);
    ASSERT_EQ(onset.has_value(), c.onset.has_value());
    if (!onset) continue;
    // The first loud sample lies within a quarter of the tone's period of its start.
    EXPECT_GE(*onset, *c.onset);
    EXPECT_LE(*onset, *c.onset + 3);
  }
}

}  // namespace
}  // namespace kelvarin::detect
