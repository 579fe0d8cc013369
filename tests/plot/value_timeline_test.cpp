// The timeline behind a scan's picture: values of any length in a fixed memory, a
// single block kept however often its columns merge.
#include <gtest/gtest.h>

#include <stdexcept>

#include "base/constants.hpp"
#include "plot/value_timeline.hpp"

namespace kelvarin::plot {
namespace {

constexpr int64_t BLOCK = PATTERN_SAMPLES;
constexpr int64_t DAY_BLOCKS = 24 * 3600 / 3;

// A day of blocks streamed in as from a pipe, with no length known beforehand: the
// columns merge a dozen times, yet the one high block and the one low block stay
// where they were, and every other stretch keeps the values it had.
TEST(ValueTimeline, ADaysSingleHighAndLowBlocksSurviveEveryMerge) {
  ValueTimeline timeline(2, 1024);
  constexpr int64_t HIGH = 17'777, LOW = 4'321;
  for (int64_t block = 0; block < DAY_BLOCKS; ++block) {
    timeline.addPoint(0, block * BLOCK, block == HIGH ? 90 : 5);
    timeline.addPoint(1, block * BLOCK, block == LOW ? 2 : 50);
  }
  timeline.endSeries(DAY_BLOCKS * BLOCK);
  EXPECT_EQ(timeline.columnCount(), 1024u);
  EXPECT_GE(timeline.samplesPerColumn() * 1024, DAY_BLOCKS * BLOCK);
  EXPECT_LT(timeline.samplesPerColumn() * 512, DAY_BLOCKS * BLOCK);

  const ValueRange spike = timeline.range(0, HIGH * BLOCK, (HIGH + 1) * BLOCK);
  EXPECT_EQ(spike.high, 90);
  EXPECT_EQ(spike.low, 5);
  const ValueRange dip = timeline.range(1, LOW * BLOCK, (LOW + 1) * BLOCK);
  EXPECT_EQ(dip.low, 2);
  const int64_t away = (HIGH - 1000) * BLOCK;
  EXPECT_EQ(timeline.range(0, away, away + BLOCK).high, 5);
  EXPECT_EQ(timeline.range(0, away, away + BLOCK).low, 5);
  EXPECT_EQ(timeline.highest(), 90);
}

// A value holds from its point to the next one, across columns, and the last one to
// the series' end: nothing is drawn past it.
TEST(ValueTimeline, AValueHoldsUntilTheNextPointAndTheLastUntilTheEnd) {
  ValueTimeline timeline(1, 64);
  timeline.addPoint(0, 0, 10);
  timeline.addPoint(0, 30, 70);  // columns are one sample wide: 0..29 hold 10
  timeline.endSeries(40);
  EXPECT_EQ(timeline.range(0, 12, 13).high, 10);
  EXPECT_EQ(timeline.range(0, 29, 30).high, 10);
  EXPECT_EQ(timeline.range(0, 30, 31).low, 70);
  EXPECT_EQ(timeline.range(0, 39, 40).low, 70);
  EXPECT_TRUE(timeline.range(0, 40, 64).empty());
  const ValueRange across = timeline.range(0, 25, 35);
  EXPECT_EQ(across.low, 10);
  EXPECT_EQ(across.high, 70);
}

// Occurrences per column: the best of those that start there and how many, kept
// through merges; one that starts before the recording counts at its start.
TEST(ValueTimeline, OccurrencesKeepTheBestAndTheirCountThroughMerges) {
  ValueTimeline timeline(1, 16);
  timeline.addOccurrence(0, -100, 40);
  EXPECT_EQ(timeline.occurrence(0, 0, 1).count, 1u);
  EXPECT_EQ(timeline.occurrence(0, 0, 1).startSample, 0);
  timeline.addOccurrence(0, 5 * BLOCK, 30);
  timeline.addOccurrence(0, 5 * BLOCK + 10, 60);
  timeline.addOccurrence(0, 900 * BLOCK, 35);  // the first three now share column 0
  EXPECT_GE(timeline.samplesPerColumn(), 6 * BLOCK);
  const OccurrenceMark merged = timeline.occurrence(0, 0, 6 * BLOCK);
  EXPECT_EQ(merged.count, 3u);
  EXPECT_EQ(merged.value, 60);
  EXPECT_EQ(merged.startSample, 5 * BLOCK + 10);
  EXPECT_EQ(timeline.occurrence(0, 0, 1000 * BLOCK).count, 4u);
  EXPECT_EQ(timeline.occurrence(0, 900 * BLOCK, 901 * BLOCK).value, 35);
}

TEST(ValueTimeline, RefusesPointsOutOfOrderAndAnOddNumberOfColumns) {
  ValueTimeline timeline(1, 8);
  timeline.addPoint(0, 100, 1);
  EXPECT_THROW(timeline.addPoint(0, 99, 1), std::invalid_argument);
  EXPECT_THROW(ValueTimeline(1, 7), std::invalid_argument);
}

}  // namespace
}  // namespace kelvarin::plot
