// --plot as a user gives it: kelvarin-scan's picture of a known scan, from a file and
// from a pipe, by either method; kelvarin-pattern's picture of an accepted and of a
// refused stretch or sound, with the tools' own exit statuses and messages unchanged.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <filesystem>
#include <numbers>
#include <string>
#include <vector>

#include "base/constants.hpp"
#include "detect/patterns.hpp"
#include "detect/spectrum/test_sounds.hpp"
#include "picture_pixels.hpp"
#include "plot/pattern_picture.hpp"
#include "plot/scan_picture.hpp"
#include "plot/sound_pattern_picture.hpp"
#include "scan/tool_run.hpp"
#include "support/sound_files.hpp"

namespace kelvarin {
namespace {

using testing::cat;
using testing::PicturePixels;
using testing::quoted;
using testing::readWhole;
using testing::runPatternTool;
using testing::runScan;
using testing::ScratchDirectory;
using testing::ToolRun;

constexpr size_t N = PATTERN_SAMPLES;

std::vector<uint8_t> bytesOf(const std::filesystem::path& file) {
  const std::string text = readWhole(file);
  return {text.begin(), text.end()};
}

// A recording of noise with a pattern planted twice, at known samples.
struct PlantedScan {
  ScratchDirectory dir;
  static constexpr size_t LENGTH = 20 * N + 3000;
  static constexpr std::array<size_t, 2> STARTS{3 * N + 1000, 12 * N + 5000};
  PlantedScan() {
    const std::vector<uint8_t> pattern = testing::noise(N, 1);
    std::vector<uint8_t> recording = testing::noise(LENGTH, 2);
    for (size_t start : STARTS)
      std::copy(pattern.begin(), pattern.end(), recording.begin() + start);
    testing::writeCardWav(dir / "bell.wav", pattern);
    testing::writeCardWav(dir / "night.wav", recording);
  }
};

// The picture of the scan has the threshold at 40 and a mark at each planted start;
// the report and exit status are those of a scan without it.
TEST(ScanPlot, MarksEachOccurrenceAtItsStartAndTheThresholdAtItsValue) {
  PlantedScan scan;
  const ScratchDirectory& dir = scan.dir;
  const std::string patterns = cat("--threshold 40 ", quoted(dir / "bell.wav"), " ");
  const ToolRun plain = runScan(dir, cat(patterns, quoted(dir / "night.wav")));
  const ToolRun fromFile = runScan(
      dir, cat("--plot ", quoted(dir / "file.png"), " ", patterns, quoted(dir / "night.wav")));
  ASSERT_EQ(fromFile.exitCode, 0) << fromFile.err;
  EXPECT_EQ(fromFile.out, plain.out);

  const PicturePixels pixels(bytesOf(dir / "file.png"));
  const plot::Box box = plot::scanPanels(1)[0];
  std::vector<int> expected;
  for (size_t start : PlantedScan::STARTS) {
    expected.push_back(
        box.left + static_cast<int>(static_cast<double>(start) / PlantedScan::LENGTH * box.width));
  }
  EXPECT_EQ(pixels.columnsIn(box.top + 10, box.left, box.right(), plot::OCCURRENCE), expected);
  const int thresholdRow = box.bottom() - 1 - static_cast<int>(std::lround(0.4 * (box.height - 1)));
  EXPECT_GT(pixels.columnsIn(thresholdRow, box.left, box.right(), plot::LIMIT).size(),
            box.width * 9u / 10);
}

// The spectrum method's picture: its positions are the recording's own samples (here
// at 44.1 kHz), drawn where the slope method's would be; its threshold is 55. Its
// first-stage score rises to a peak at each planted start and stays low in the noise;
// a look-alike (the same notes in another order) is checked by the second stage and
// drawn with its value, under the threshold, and no occurrence.
TEST(ScanPlot, DrawsTheSpectrumMethodsScoresAtTheRecordingsRate) {
  ScratchDirectory dir;
  constexpr int RATE = 44100;
  constexpr size_t LENGTH = 30 * RATE;
  constexpr std::array<size_t, 2> STARTS{4 * RATE + 100, 21 * RATE + 7};
  constexpr size_t LOOK_ALIKE = 13 * RATE;
  namespace spectrum = detect::spectrum;
  const std::vector<float> bell = spectrum::struckNotes(spectrum::DOORBELL, RATE);
  std::vector<float> recording = spectrum::whiteNoise(LENGTH, 0.2f * spectrum::rmsOf(bell), 3);
  for (const size_t start : STARTS) spectrum::plant(recording, bell, start, 1.0f);
  spectrum::plant(recording, spectrum::struckNotes({523.3, 784.0, 659.3}, RATE), LOOK_ALIKE, 1.0f);
  const auto shorts = [](const std::vector<float>& sound) {
    std::vector<short> frames;
    for (const float s : sound) frames.push_back(static_cast<short>(std::lround(s * 16000)));
    return frames;
  };
  testing::writeSndfile(dir / "bell.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_16, RATE, 1, shorts(bell));
  testing::writeSndfile(dir / "night.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_16, RATE, 1,
                        shorts(recording));
  const ToolRun scan = runScan(dir, cat("--method spectrum --plot ", quoted(dir / "s.png"), " ",
                                        quoted(dir / "bell.wav"), " ", quoted(dir / "night.wav")));
  ASSERT_EQ(scan.exitCode, 0) << scan.err;

  const PicturePixels pixels(bytesOf(dir / "s.png"));
  const plot::Box box = plot::scanPanels(1)[0];
  const auto columnOf = [&](double sample) {
    return box.left + static_cast<int>(sample / LENGTH * box.width);
  };
  const auto rowOf = [&](double value) {
    return box.bottom() - 1 - static_cast<int>(std::lround(value / 100 * (box.height - 1)));
  };
  std::vector<int> expected;
  for (const size_t start : STARTS) expected.push_back(columnOf(static_cast<double>(start)));
  // The values are near 100, so the line from each mark's triangle down to its value
  // is hidden in the triangle: the triangles' middles.
  std::vector<int> middles;
  const std::vector<int> marked =
      pixels.columnsIn(box.top + 1, box.left, box.right(), plot::OCCURRENCE);
  for (size_t first = 0, last = 0; first < marked.size(); first = ++last) {
    while (last + 1 < marked.size() && marked[last + 1] == marked[last] + 1) ++last;
    middles.push_back((marked[first] + marked[last]) / 2);
  }
  EXPECT_EQ(middles, expected);
  const int thresholdRow = rowOf(55);
  EXPECT_GT(pixels.columnsIn(thresholdRow, box.left, box.right(), plot::LIMIT).size(),
            box.width * 9u / 10);

  // The first-stage score's highest row in each column (the box's bottom for none).
  const auto scoreTop = [&](int x) {
    return pixels.topmost(x, box.top, box.bottom(), plot::FIRST_STAGE).value_or(box.bottom());
  };
  // Its peak within a second of each start lies at the start, high above the noise.
  const int second = columnOf(RATE) - box.left;
  for (const int x : expected) {
    SCOPED_TRACE(x);
    int peak = x - second;
    for (int column = x - second; column <= x + second; ++column) {
      if (scoreTop(column) < scoreTop(peak)) peak = column;
    }
    EXPECT_LE(std::abs(peak - x), 2);
    EXPECT_LT(scoreTop(peak), rowOf(60));
  }
  // Away from the sounds (from 7 to 11 s and from 16 to 19.5 s) it stays under 30,
  // where candidates begin.
  for (const auto& [from, to] : {std::pair{7.0, 11.0}, std::pair{16.0, 19.5}}) {
    for (int x = columnOf(from * RATE); x < columnOf(to * RATE); ++x) {
      EXPECT_GT(scoreTop(x), rowOf(30)) << "at column " << x;
    }
  }
  // The look-alike's candidates, within a second of it, have their values drawn under
  // the threshold.
  std::vector<int> checked;
  for (int x = columnOf(LOOK_ALIKE - RATE); x <= columnOf(LOOK_ALIKE + RATE); ++x) {
    const std::vector<int> rows = pixels.rowsIn(x, box.top, box.bottom(), plot::TRACE);
    if (rows.empty()) continue;
    checked.push_back(x);
    EXPECT_GT(rows.front(), thresholdRow) << "at column " << x;
  }
  EXPECT_FALSE(checked.empty()) << "no value drawn for the look-alike";
}

// From a pipe the length is known only at the end: the picture is the file's, all but
// the recording's name in its title.
TEST(ScanPlot, AScanFromAPipeDrawsTheSamePictureAsFromTheFile) {
  PlantedScan scan;
  const ScratchDirectory& dir = scan.dir;
  const std::string patterns = cat(quoted(dir / "bell.wav"), " ");
  ASSERT_EQ(runScan(dir, cat("--plot ", quoted(dir / "file.png"), " ", patterns,
                             quoted(dir / "night.wav")))
                .exitCode,
            0);
  const ToolRun piped =
      testing::runCommand(dir, cat("cat ", quoted(dir / "night.wav"), " | ",
                                   quoted(testing::toolPath(testing::SCAN_TOOL)), " --plot ",
                                   quoted(dir / "pipe.png"), " ", patterns, "-"));
  ASSERT_EQ(piped.exitCode, 0) << piped.err;
  const PicturePixels file(bytesOf(dir / "file.png"));
  const PicturePixels pipe(bytesOf(dir / "pipe.png"));
  ASSERT_EQ(file.height(), pipe.height());
  const int belowTitle = plot::scanPanels(1)[0].top - 20;
  for (int y = belowTitle; y < file.height(); ++y) {
    for (int x = 0; x < file.width(); ++x) {
      ASSERT_EQ(file.pixel(x, y), pipe.pixel(x, y)) << "at " << x << ", " << y;
    }
  }
}

// The picture's kind follows its extension, in any case; a name with none of the
// three, or in a folder that is not there, is refused before any scan, and an
// existing picture is replaced.
TEST(ScanPlot, TheExtensionChoosesTheFormatAndBadNamesAreRefusedFirst) {
  PlantedScan scan;
  const ScratchDirectory& dir = scan.dir;
  struct Case {
    std::string name;
    std::string begins;
  };
  for (const Case& c :
       {Case{"out.png", "\x89PNG"}, Case{"out.SVG", "<?xml"}, Case{"out.pdf", "%PDF"}}) {
    SCOPED_TRACE(c.name);
    for (int run = 0; run < 2; ++run) {
      const ToolRun result =
          runScan(dir, cat("--plot ", quoted(dir / c.name), " ", quoted(dir / "bell.wav"), " ",
                           quoted(dir / "night.wav")));
      ASSERT_EQ(result.exitCode, 0) << result.err;
      EXPECT_EQ(readWhole(dir / c.name).substr(0, c.begins.size()), c.begins);
    }
  }
  for (const std::string name : {"out.jpg", "missing/out.png"}) {
    SCOPED_TRACE(name);
    const ToolRun refused =
        runScan(dir, cat("--plot ", quoted(dir / name), " ", quoted(dir / "bell.wav"), " ",
                         quoted(dir / "night.wav")));
    EXPECT_EQ(refused.exitCode, 2);
    EXPECT_EQ(refused.out, "");
    EXPECT_NE(refused.err.find("--plot"), std::string::npos) << refused.err;
    EXPECT_FALSE(std::filesystem::exists(dir / name));
  }
}

// Half-scale 5 kHz at 44.1 kHz: what the card's 6144 Hz keeps of it is next to nothing.
void writeHighTone(const std::filesystem::path& file, double seconds) {
  std::vector<short> frames(static_cast<size_t>(seconds * 44100));
  for (size_t i = 0; i < frames.size(); ++i) {
    frames[i] = static_cast<short>(16000 * std::sin(2 * std::numbers::pi * 5000 * i / 44100.0));
  }
  testing::writeSndfile(file, SF_FORMAT_WAV | SF_FORMAT_PCM_16, 44100, 1, frames);
}

// A kelvarin-pattern run with --plot: what it must do as without it (its exit status,
// its message, the pattern file written or not), and its picture.
struct PlottedRun {
  std::string arguments;
  int exitCode;
  bool written;
  std::string says;
};

PicturePixels plottedPatternRun(const ScratchDirectory& dir, const PlottedRun& c) {
  std::filesystem::remove(dir / "p.wav");
  std::filesystem::remove(dir / "p.png");
  const ToolRun run = runPatternTool(dir, cat(c.arguments, " --plot ", quoted(dir / "p.png")));
  EXPECT_EQ(run.exitCode, c.exitCode) << run.err;
  EXPECT_NE((run.out + run.err).find(c.says), std::string::npos) << run.out << run.err;
  EXPECT_EQ(std::filesystem::exists(dir / "p.wav"), c.written);
  EXPECT_TRUE(std::filesystem::exists(dir / "p.png"));
  return PicturePixels(bytesOf(dir / "p.png"));
}

// Whether the rises of the 3 s taken (the mark at the window's start) are drawn
// above the line of the rises the comparison needs.
bool windowAboveTheGate(const PicturePixels& pixels) {
  const plot::Box box = plot::patternRisesBox();
  std::optional<int> gate;
  for (int y = box.top; y < box.bottom(); ++y) {
    if (pixels.columnsIn(y, box.left, box.right(), plot::LIMIT).size() > box.width / 2u) gate = y;
  }
  EXPECT_TRUE(gate) << "no gate line";
  // The mark is 7 pixels square; one of its columns is the window's left edge.
  for (int x = box.left; x < box.right(); ++x) {
    const std::vector<int> rows = pixels.rowsIn(x, box.top, box.bottom() + 4, plot::WINDOW);
    if (rows.size() == 7) return rows[3] < gate.value_or(0);
  }
  ADD_FAILURE() << "no mark of the window's rises";
  return false;
}

// The picture is written for a stretch that is taken and for one that is refused,
// where the window's rises lie under the gate; the exit status, the message and the
// pattern file are as without --plot.
TEST(PatternPlot, IsWrittenForAcceptedAndRefusedStretchesAndShowsTheGate) {
  ScratchDirectory dir;
  testing::writeCardWav(dir / "noise.wav", testing::noise(10 * N, 3));
  writeHighTone(dir / "whistle.wav", 10);
  struct Case {
    std::string name;
    PlottedRun run;
    bool above;
  };
  const std::vector<Case> cases{
      {"accepted",
       {cat(quoted(dir / "noise.wav"), " --at 2 -o ", quoted(dir / "p.wav")), 0, true, "Wrote"},
       true},
      {"refused",
       {cat(quoted(dir / "whistle.wav"), " --at 2 -o ", quoted(dir / "p.wav")), 2, false,
        "refused"},
       false},
      {"none found",
       {cat(quoted(dir / "whistle.wav"), " --find"), 1, false, "carry enough signal"},
       false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const PicturePixels pixels = plottedPatternRun(dir, c.run);
    EXPECT_EQ(pixels.width(), plot::PATTERN_PICTURE_WIDTH);
    EXPECT_EQ(windowAboveTheGate(pixels), c.above);
  }
}

// With --method spectrum the picture is written for a sound taken and for one refused,
// its verdict's mark green or red; the exit status, the message and the pattern file
// are as without --plot.
TEST(PatternPlot, DrawsTheSpectrumMethodsSoundTakenOrRefused) {
  ScratchDirectory dir;
  constexpr int RATE = 22050;
  namespace spectrum = detect::spectrum;
  std::vector<short> frames(2 * RATE, 0);
  for (const float s : spectrum::struckNotes(spectrum::DOORBELL, RATE)) {
    frames.push_back(static_cast<short>(std::lround(s * 16000)));
  }
  frames.resize(frames.size() + 2 * RATE, 0);
  testing::writeSndfile(dir / "bell.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_16, RATE, 1, frames);
  struct Case {
    std::string name;
    PlottedRun run;
    plot::Colour verdict;
  };
  const std::string bell = cat("--method spectrum ", quoted(dir / "bell.wav"));
  const std::vector<Case> cases{
      {"found", {cat(bell, " --find -o ", quoted(dir / "p.wav")), 0, true, "Wrote"}, plot::WINDOW},
      {"silent",
       {cat(bell, " --at 0.5 --length 1 -o ", quoted(dir / "p.wav")), 2, false, "is silent"},
       plot::LIMIT},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const PicturePixels pixels = plottedPatternRun(dir, c.run);
    EXPECT_EQ(pixels.width(), plot::SOUND_PATTERN_PICTURE_WIDTH);
    const plot::Box mark = plot::soundPatternBoxes().verdict;
    EXPECT_TRUE(pixels.is(mark.left + mark.width / 2, mark.top + mark.height / 2, c.verdict));
  }
}

// A recording too short for any pattern still gets its picture, and the tool's refusal.
TEST(PatternPlot, IsWrittenForARecordingShorterThanAPattern) {
  ScratchDirectory dir;
  testing::writeCardWav(dir / "short.wav", testing::noise(N / 2, 4));
  const ToolRun run =
      runPatternTool(dir, cat(quoted(dir / "short.wav"), " --find --plot ", quoted(dir / "p.svg")));
  EXPECT_EQ(run.exitCode, 2);
  EXPECT_NE(run.err.find("is 1.500 s long, a pattern is 3 s"), std::string::npos) << run.err;
  EXPECT_EQ(readWhole(dir / "p.svg").substr(0, 5), "<?xml");
}

}  // namespace
}  // namespace kelvarin
