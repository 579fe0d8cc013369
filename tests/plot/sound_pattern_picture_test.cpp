// The spectrum method's pattern picture read back pixel by pixel: the sound kept is
// marked where its quiet ends were cut, and each refusal shows its reason: silence
// as a flat red line, a sound too short or too long against the length a pattern
// needs or may have, clipping as the full-scale lines its samples sit on.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <numbers>
#include <optional>
#include <string>
#include <vector>

#include "detect/spectrum/pattern_sound.hpp"
#include "detect/spectrum/test_sounds.hpp"
#include "picture_pixels.hpp"
#include "plot/picture_file.hpp"
#include "plot/sound_pattern_picture.hpp"
#include "support/scratch_directory.hpp"
#include "support/sound_files.hpp"

namespace kelvarin::plot {
namespace {

namespace spectrum = detect::spectrum;
using spectrum::SoundRefusal;
using testing::PicturePixels;

std::vector<float> tone(double seconds, uint32_t rate, double amplitude) {
  std::vector<float> sound(static_cast<size_t>(seconds * rate));
  for (size_t i = 0; i < sound.size(); ++i) {
    sound[i] = static_cast<float>(
        std::clamp(amplitude * std::sin(2 * std::numbers::pi * 440 * i / rate), -1.0, 1.0));
  }
  return sound;
}

std::vector<float> within(std::vector<float> sound, double before, double after, uint32_t rate) {
  sound.insert(sound.begin(), static_cast<size_t>(before * rate), 0.0f);
  sound.insert(sound.end(), static_cast<size_t>(after * rate), 0.0f);
  return sound;
}

// The columns of the box where `colour` covers nearly all of its height.
std::vector<int> fullColumns(const PicturePixels& pixels, const Box& box, Colour colour) {
  std::vector<int> columns;
  for (int x = box.left; x < box.right(); ++x) {
    if (pixels.rowsIn(x, box.top, box.bottom(), colour).size() * 10 >= box.height * 9u)
      columns.push_back(x);
  }
  return columns;
}

// The rows of the box that `colour` crosses from side to side.
std::vector<int> fullRows(const PicturePixels& pixels, const Box& box, Colour colour) {
  std::vector<int> rows;
  for (int y = box.top; y < box.bottom(); ++y) {
    if (pixels.columnsIn(y, box.left, box.right(), colour).size() == static_cast<size_t>(box.width))
      rows.push_back(y);
  }
  return rows;
}

// The longest run of `colour` along a row of the box's top 20, as (first, last) columns.
std::pair<int, int> longestRunNearTheTop(const PicturePixels& pixels, const Box& box,
                                         Colour colour) {
  std::pair<int, int> longest{0, -1};
  for (int y = box.top; y < box.top + 20; ++y) {
    const std::vector<int> columns = pixels.columnsIn(y, box.left, box.right(), colour);
    for (size_t first = 0, last = 0; first < columns.size(); first = ++last) {
      while (last + 1 < columns.size() && columns[last + 1] == columns[last] + 1) ++last;
      if (columns[last] - columns[first] > longest.second - longest.first)
        longest = {columns[first], columns[last]};
    }
  }
  return longest;
}

TEST(SoundPatternPicture, MarksTheSoundKeptAndShowsEachRefusalsReason) {
  constexpr uint32_t RATE = 16000;
  struct Case {
    std::string name;
    std::vector<float> stretch;
    SoundRefusal reason;
    int flatRows;                          // red lines across the stretch
    std::optional<double> bracketSeconds;  // the length a pattern needs or may have
  };
  const std::vector<Case> cases{
      {"taken",
       within(spectrum::struckNotes(spectrum::DOORBELL, RATE), 0.3, 0.4, RATE),
       SoundRefusal::none,
       0,
       {}},
      {"silent", std::vector<float>(RATE, 0.0f), SoundRefusal::silent, 1, {}},
      {"too short", within(tone(0.05, RATE, 0.5), 0.5, 0.45, RATE), SoundRefusal::tooShort, 0, 0.1},
      {"too long", within(spectrum::whiteNoise(21 * RATE / 2, 0.1f, 5), 0.2, 0.2, RATE),
       SoundRefusal::tooLong, 0, 10.0},
      {"clipped", within(tone(1, RATE, 4), 0.2, 0.2, RATE), SoundRefusal::clipped, 2, {}},
  };
  testing::ScratchDirectory dir;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The recording: a second of silence, then the stretch examined.
    std::vector<short> frames(RATE, 0);
    for (const float s : c.stretch) frames.push_back(static_cast<short>(std::lround(s * 32767)));
    testing::writeSndfile(dir / "recording.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_16, RATE, 1, frames);
    std::vector<float> stretch;
    for (size_t i = RATE; i < frames.size(); ++i) stretch.push_back(frames[i] / 32768.0f);
    const spectrum::SoundCheck check = spectrum::checkSound(stretch, RATE);
    ASSERT_EQ(check.reason, c.reason) << check.refusal.value_or("taken");
    const SoundPatternPicture picture{"the stretch", dir / "recording.wav", RATE, RATE, stretch,
                                      check};
    const PicturePixels pixels(
        renderPicture(PictureFormat::png, SOUND_PATTERN_PICTURE_WIDTH, soundPatternPictureHeight(),
                      [&](cairo_t* cr) { drawSoundPatternPicture(cr, picture); }));
    const SoundPatternBoxes boxes = soundPatternBoxes();
    const bool taken = c.reason == SoundRefusal::none;
    EXPECT_TRUE(pixels.is(boxes.verdict.left + 5, boxes.verdict.top + 5, taken ? WINDOW : LIMIT));

    const Box& box = boxes.stretch;
    const auto column = [&](double sample) {
      return box.left + static_cast<int>(sample / static_cast<double>(stretch.size()) * box.width);
    };
    // The edges of the sound kept, where its quiet ends were cut: green when taken,
    // red when refused, none for silence.
    std::vector<int> edges;
    if (c.reason != SoundRefusal::silent) {
      edges = {column(static_cast<double>(check.trim.first)),
               column(static_cast<double>(check.trim.first + check.trim.count))};
    }
    EXPECT_EQ(fullColumns(pixels, box, taken ? WINDOW : LIMIT), edges);
    EXPECT_EQ(fullRows(pixels, box, LIMIT).size(), static_cast<size_t>(c.flatRows));
    if (c.bracketSeconds) {
      const auto [first, last] = longestRunNearTheTop(pixels, box, LIMIT);
      EXPECT_EQ(first, edges[0]);
      EXPECT_NEAR(last, column(static_cast<double>(check.trim.first) + *c.bracketSeconds * RATE),
                  1);
    }
  }
}

}  // namespace
}  // namespace kelvarin::plot
