// The scan's picture read back pixel by pixel: each pattern's threshold at its value,
// each occurrence at its start, the values of a minute and of a day.
#include <gtest/gtest.h>

#include <cmath>
#include <optional>
#include <string>
#include <vector>

#include "base/constants.hpp"
#include "picture_pixels.hpp"
#include "plot/picture_file.hpp"
#include "plot/scan_picture.hpp"
#include "plot/scan_picture_recorder.hpp"
#include "scan/tool_run.hpp"
#include "support/scratch_directory.hpp"

namespace kelvarin::plot {
namespace {

using testing::PicturePixels;

constexpr int64_t BLOCK = PATTERN_SAMPLES;

std::vector<uint8_t> scanPng(const ScanPicture& picture) {
  return renderPicture(PictureFormat::png, SCAN_PICTURE_WIDTH,
                       scanPictureHeight(picture.patterns.size()),
                       [&](cairo_t* cr) { drawScanPicture(cr, picture); });
}

// Where a box of the picture shows a value of a 0..100 scale and a time.
int valueRow(const Box& box, double value) {
  return box.bottom() - 1 - static_cast<int>(std::lround(value / 100 * (box.height - 1)));
}
int timeColumn(const Box& box, int64_t sample, int64_t length) {
  return box.left + static_cast<int>(static_cast<double>(sample) / length * box.width);
}

// A minute of two patterns: each threshold is a line across its box at its value,
// each occurrence a mark at its start and nowhere else, each block's value a level
// line across the block's columns.
TEST(ScanPicture, ThresholdsAndOccurrencesAreWhereTheyBelong) {
  ValueTimeline timeline(2);
  const std::vector<std::vector<uint16_t>> values{
      {5, 8, 61, 7, 4, 6, 3, 9, 2, 5, 4, 70, 6, 3, 5, 8, 4, 6, 2, 3},
      {20, 22, 21, 25, 19, 18, 44, 20, 21, 23, 22, 24, 20, 19, 21, 22, 20, 18, 21, 20}};
  for (int64_t block = 0; block < 20; ++block) {
    for (size_t p = 0; p < 2; ++p) timeline.addPoint(p, block * BLOCK, values[p][block]);
  }
  const int64_t length = 20 * BLOCK + 1000;  // a tail short of a block
  timeline.endSeries(20 * BLOCK);
  struct Mark {
    size_t pattern;
    int64_t start;
    uint16_t value;
  };
  const std::vector<Mark> marks{
      {0, BLOCK + 4000, 61}, {0, 10 * BLOCK + 77, 70}, {1, 5 * BLOCK, 44}};
  for (const Mark& mark : marks) timeline.addOccurrence(mark.pattern, mark.start, mark.value);
  const ScanPicture picture{"minute.wav", {{"bell", 30}, {"alarm", 40}}, &timeline, length};

  const PicturePixels pixels(scanPng(picture));
  ASSERT_EQ(pixels.width(), SCAN_PICTURE_WIDTH);
  const std::vector<Box> boxes = scanPanels(2);
  for (size_t p = 0; p < 2; ++p) {
    SCOPED_TRACE(picture.patterns[p].name);
    const Box& box = boxes[p];
    const int thresholdRow = valueRow(box, picture.patterns[p].threshold);
    std::vector<int> rowsOfTheLine;
    for (int y = box.top; y < box.bottom(); ++y) {
      if (pixels.columnsIn(y, box.left, box.right(), LIMIT).size() > box.width * 9u / 10) {
        rowsOfTheLine.push_back(y);
      }
    }
    EXPECT_EQ(rowsOfTheLine, std::vector<int>{thresholdRow});

    std::vector<int> expected;
    for (const Mark& mark : marks) {
      if (mark.pattern == p) expected.push_back(timeColumn(box, mark.start, length));
    }
    // Under the marks' triangles only their lines are left.
    EXPECT_EQ(pixels.columnsIn(box.top + 10, box.left, box.right(), OCCURRENCE), expected);
    for (const Mark& mark : marks) {
      if (mark.pattern != p) continue;
      EXPECT_EQ(
          pixels.rowsIn(timeColumn(box, mark.start, length), box.top, box.bottom(), OCCURRENCE)
              .back(),
          valueRow(box, mark.value));
    }
    for (int64_t block = 0; block < 20; ++block) {
      const int middle = timeColumn(box, block * BLOCK + BLOCK / 2, length);
      EXPECT_EQ(pixels.rowsIn(middle, box.top, box.bottom(), TRACE),
                std::vector<int>{valueRow(box, values[p][block])})
          << "block " << block;
    }
    // Nothing after the last whole block.
    EXPECT_TRUE(pixels.rowsIn(box.right() - 1, box.top, box.bottom(), TRACE).empty());
  }
}

// A day of blocks at 5 with one block at 90: the one column that holds it reaches 90,
// no other column rises above 5.
TEST(ScanPicture, ADaysSingleHighBlockStaysVisible) {
  constexpr int64_t DAY_BLOCKS = 24 * 3600 / 3;
  constexpr int64_t HIGH = 20'001;
  ValueTimeline timeline(1);
  for (int64_t block = 0; block < DAY_BLOCKS; ++block) {
    timeline.addPoint(0, block * BLOCK, block == HIGH ? 90 : 5);
  }
  timeline.endSeries(DAY_BLOCKS * BLOCK);
  const ScanPicture picture{"day.wav", {{"bell", 27}}, &timeline, DAY_BLOCKS * BLOCK};
  const PicturePixels pixels(scanPng(picture));
  const Box box = scanPanels(1)[0];
  const int spike = timeColumn(box, HIGH * BLOCK, DAY_BLOCKS * BLOCK);
  std::vector<int> high;
  for (int x = box.left; x < box.right(); ++x) {
    const std::optional<int> top = pixels.topmost(x, box.top, box.bottom(), TRACE);
    ASSERT_TRUE(top) << "column " << x << " shows nothing";
    if (*top < valueRow(box, 5)) {
      high.push_back(x);
      EXPECT_EQ(*top, valueRow(box, 90));
    }
  }
  EXPECT_EQ(high, std::vector<int>{spike});
}

// A day of the spectrum method's scores, every 10 ms at 16 kHz, as a scan streams them:
// the recorder's columns keep the one frame that scores 0.9 among 8.6 million at 0.1,
// and the one candidate whose value is 70 among many at 12, each in its own column;
// nothing else rises.
TEST(ScanPicture, ADaysSpectrumScoresKeepTheirOneHighFrameAndCandidate) {
  constexpr int64_t RATE = 16000, HOP = 160, DAY = 24 * 3600 * RATE;
  constexpr int64_t HIGH_FRAME = 3'000'001, HIGH_CANDIDATE = 7'000'000;
  ScanPictureRecorder recorder(1, RATE, ScanValues::spectrum);
  for (int64_t frame = 0; frame * HOP < DAY; ++frame) {
    recorder.firstStageScore(0, frame * HOP, frame == HIGH_FRAME ? 0.9f : 0.1f);
    if (frame % 50'000 == 0) recorder.candidateValue(0, frame * HOP, 12);
  }
  recorder.candidateValue(0, HIGH_CANDIDATE * HOP, 70);
  testing::ScratchDirectory dir;
  recorder.writePicture(dir / "day.png", "day.wav", {{"bell", 55}}, DAY);
  const std::string png = testing::readWhole(dir / "day.png");
  const PicturePixels pixels(std::vector<uint8_t>(png.begin(), png.end()));
  const Box box = scanPanels(1)[0];
  const int64_t length = DAY * SAMPLE_RATE / RATE;
  const int scoreSpike = timeColumn(box, HIGH_FRAME * HOP * SAMPLE_RATE / RATE, length);
  const int valueSpike = timeColumn(box, HIGH_CANDIDATE * HOP * SAMPLE_RATE / RATE, length);
  std::vector<int> scoresHigh, valuesHigh;
  for (int x = box.left; x < box.right(); ++x) {
    const std::optional<int> score = pixels.topmost(x, box.top, box.bottom(), FIRST_STAGE);
    ASSERT_TRUE(score) << "column " << x << " shows no score";
    if (*score < valueRow(box, 10)) scoresHigh.push_back(x);
    const std::optional<int> value = pixels.topmost(x, box.top, box.bottom(), TRACE);
    if (value && *value < valueRow(box, 20)) valuesHigh.push_back(x);
  }
  EXPECT_EQ(scoresHigh, std::vector<int>{scoreSpike});
  // The value's dot is five columns wide.
  EXPECT_EQ(valuesHigh, (std::vector<int>{valueSpike - 2, valueSpike - 1, valueSpike,
                                          valueSpike + 1, valueSpike + 2}));
}

// SVG and PDF come from the same drawing, as their formats begin.
TEST(ScanPicture, IsDrawnAsSvgAndPdfToo) {
  ValueTimeline timeline(1);
  timeline.addPoint(0, 0, 50);
  timeline.endSeries(BLOCK);
  const ScanPicture picture{"one.wav", {{"bell", 27}}, &timeline, BLOCK};
  const auto draw = [&](cairo_t* cr) { drawScanPicture(cr, picture); };
  const std::vector<uint8_t> svg = renderPicture(PictureFormat::svg, 1200, 300, draw);
  const std::vector<uint8_t> pdf = renderPicture(PictureFormat::pdf, 1200, 300, draw);
  EXPECT_NE(std::string(svg.begin(), svg.end()).find("<svg"), std::string::npos);
  EXPECT_EQ(std::string(pdf.begin(), pdf.begin() + 5), "%PDF-");
}

}  // namespace
}  // namespace kelvarin::plot
