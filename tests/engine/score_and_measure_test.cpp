/*
 * Pins three small calculations to fixed numbers: the similarity score from a sum, minimum and
 * maximum of agreement counts, the 16-bit random word sequence, and the speed percentage from
 * elapsed time. The first and last run through tables of cases; the sequence tests carry one state
 * from call to call.
 */
#include <gtest/gtest.h>

#include <array>
#include <vector>

#include "base/random_words.hpp"
#include "engine/similarity_score.hpp"
#include "perftest/performance_measure.hpp"

namespace kelvarin::engine {
namespace {

TEST(SimilarityPercent, WorkedExamples) {
  struct Case {
    uint32_t sum;
    uint16_t min, max, expected;
  };
  // The rest is the sum less min and max. In the two rows starting with 169,850,880 it is 18,430
  // counts of 9,216, half of 18,432.
  const Case cases[] = {
      {339'738'624, 18'432, 18'432, 0},  // every count 18,432: lo = hi = 92
      {169'877'965, 8'944, 18'432, 47},  // newest block equals the pattern
      {169'869'610, 8'926, 9'490, 2},    // unrelated random streams
      {168'958'680, 9'150, 9'530, 1},    // rest = 100 x SCORE_SCALE: 91.5 rounds up to 92
      {169'850'880 + 9'216 + 18'432, 9'216, 18'432, 45},
      {169'850'880 + 4'608 + 18'432, 4'608, 18'432, 68},
      {18'432 + 7, 0, 18'432, 0},  // rest below 8: no meaningful score
      {0, 0, 0, 0},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(similarityPercent({c.sum, c.min, c.max}), c.expected)
        << "sum " << c.sum << " min " << c.min << " max " << c.max;
  }
}

TEST(RandomWords, FirstValuesAndPeriod) {
  uint16_t state = 0x0F0F;
  EXPECT_EQ(nextRandomWord(state), 0x0787);
  EXPECT_EQ(state, 0x0787);
  EXPECT_EQ(nextRandomWord(state), 0x83C3);
  EXPECT_EQ(nextRandomWord(state), 0xC1E1);
  EXPECT_EQ(nextRandomWord(state), 0x60F0);

  // The period is counted from the first output, so the test holds even if the seed itself never
  // recurs.
  const uint16_t first = [] {
    uint16_t s = 0x0F0F;
    return nextRandomWord(s);
  }();
  state = first;
  unsigned period = 0;
  // A 16-bit state has 65,536 values, so the cap of 70,000 only stops a sequence that never
  // returns to its start.
  do {
    nextRandomWord(state);
    ++period;
  } while (state != first && period < 70000);
  EXPECT_EQ(period, 1785u);
}

TEST(RandomWords, FillContinuesTheSequenceLowestAddressFirst) {
  uint16_t state = 0x0F0F;
  std::array<uint16_t, 3> area{};
  fillRandomWords(area, state);
  EXPECT_EQ(area, (std::array<uint16_t, 3>{0x0787, 0x83C3, 0xC1E1}));
  std::array<uint16_t, 1> next{};
  fillRandomWords(next, state);
  EXPECT_EQ(next[0], 0x60F0);
}

TEST(PerformancePercent, TicksOfWorkToPercent) {
  constexpr uint64_t tick = 65536;
  struct Case {
    uint64_t elapsed;
    uint16_t expected;
  };
  // The values fit 5,450 ticks divided by the elapsed time, rounded down and capped at 9,999:
  // 5,450 / 55 gives 99, and half a tick would give 10,900.
  const Case cases[] = {
      {54 * tick, 100}, {55 * tick, 99}, {tick, 5450},     {5450 * tick, 1}, {5451 * tick, 0},
      {0, 9999},        {1, 9999},       {tick / 2, 9999}, {UINT64_MAX, 0},  {tick * 109 / 2, 100},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(performancePercent(c.elapsed), c.expected) << "elapsed " << c.elapsed;
  }
}

}  // namespace
}  // namespace kelvarin::engine
