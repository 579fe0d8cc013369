// The occurrence logic alone, on made-up block scores.
#include "detect/occurrences.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace kelvarin::detect {
namespace {

// Feeds hand-written block scores to the tracker for one pattern and to the finder for several,
// and compares the occurrences that come out with expected ones. No audio is scored, so value,
// agreement and window offset can be set independently to isolate a single rule. Blocks go in by
// ascending number and finish() comes last, because it releases what is still open. The final test
// checks how sample positions are written as text.
constexpr int64_t N = BLOCK_SAMPLES;

struct BlockEntry {
  uint64_t block;
  uint16_t value;
  // Places the window's start at (block - 1) * N + offset, with N = 18432. For block 0, offset
  // 18432 gives sample 0, while 18000 gives -432, before the stream.
  uint16_t offset;
  uint16_t agreement;
  // Left unset for the other blocks. At threshold 27, a block 0 value of 40 counts with 27 here
  // but not with 26.
  std::optional<uint16_t> ownHistoryValue = std::nullopt;  // block 0's second look
};

struct Final {
  std::optional<uint64_t> knownAfterBlock;  // nothing: only when the stream ends
  uint64_t block;
  uint16_t offset;
  uint16_t value;
};

struct Case {
  std::string name;
  std::vector<BlockEntry> blocks;
  std::vector<Final> finals;
};

// Agreement ranks candidates that start less than N apart; value decides only whether a block is a
// candidate and breaks ties. In the second case the starts are 18432 + 100 - 18000 = 532 samples
// apart, so block 4 wins with agreement 16000 over 15000 despite its lower value, 35 against 40.
// Being the new best, it has to wait for block 5 before it is final.
TEST(OccurrenceTracker, CandidatesNearTheBestAreOneOccurrenceFinalOneBlockLater) {
  const Case cases[] = {
      {"one candidate, final after the next block",
       {{2, 10, 500, 9000}, {3, 40, 700, 17000}, {4, 5, 100, 9100}, {5, 3, 9, 9000}},
       {{4, 3, 700, 40}}},
      {"the next block agrees better and is nearer than 3 s: it is the occurrence",
       {{3, 40, 18000, 15000}, {4, 35, 100, 16000}, {5, 2, 1, 9000}},
       {{5, 4, 100, 35}}},
      {"the next block agrees less: absorbed, final at once",
       {{3, 40, 18000, 17000}, {4, 60, 100, 16000}},
       {{4, 3, 18000, 40}}},
      {"equal agreement: the higher value, then the earlier",
       {{3, 40, 18000, 17000},
        {4, 41, 100, 17000},
        {5, 0, 1, 9000},
        {6, 50, 18000, 17000},
        {7, 50, 100, 17000}},
       {{5, 4, 100, 41}, {7, 6, 18000, 50}}},
      {"starts exactly 3 s apart are two occurrences",
       {{3, 40, 18000, 17000}, {4, 40, 18000, 17500}},
       {{4, 3, 18000, 40}, {std::nullopt, 4, 18000, 40}}},
      {"starts one sample less than 3 s apart are one",
       {{3, 40, 18000, 17000}, {4, 40, 17999, 17500}},
       {{std::nullopt, 4, 17999, 40}}},
      {"a candidate far from the best ends the occurrence and starts the next",
       {{3, 30, 1, 16000}, {4, 30, 18000, 17000}, {5, 30, 17000, 17500}},
       {{4, 3, 1, 30}, {std::nullopt, 5, 17000, 30}}},
      {"a window of block 0 that starts before the stream is no candidate",
       {{0, 40, 18000, 17000}, {1, 5, 10, 9000}},
       {}},
      {"block 0's last window starts at the stream's first sample: a candidate",
       {{0, 40, 18432, 17000, 35}, {1, 5, 10, 9000}},
       {{1, 0, 18432, 40}}},
      {"block 0 scored with its own bits as the history at the threshold: a candidate",
       {{0, 40, 18432, 17000, 27}, {1, 5, 10, 9000}},
       {{1, 0, 18432, 40}}},
      {"block 0 scored with its own bits as the history below the threshold: none",
       {{0, 40, 18432, 17000, 26}, {1, 5, 10, 9000}},
       {}},
      {"the threshold counts, below it nothing",
       {{1, 26, 300, 18432}, {2, 27, 300, 10000}, {3, 0, 1, 9000}, {4, 26, 300, 18432}},
       {{3, 2, 300, 27}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Pattern index 1 rather than 0 shows that the tracker passes on the index it was given.
    OccurrenceTracker tracker(1, 27);
    std::vector<std::pair<std::optional<uint64_t>, Occurrence>> got;
    for (const BlockEntry& entry : c.blocks) {
      const PatternScore score{entry.value, entry.offset, entry.agreement,
                               windowStartSample(entry.block, entry.offset), entry.ownHistoryValue};
      for (const Occurrence& o : tracker.add(entry.block, score)) got.emplace_back(entry.block, o);
    }
    // At most one occurrence can still be open here; an empty block number marks it as released by
    // the stream's end.
    if (std::optional<Occurrence> last = tracker.finish()) got.emplace_back(std::nullopt, *last);
    // Must stop the test on a mismatch, since the loop below indexes both lists by the same i.
    ASSERT_EQ(got.size(), c.finals.size());
    for (size_t i = 0; i < got.size(); ++i) {
      SCOPED_TRACE("occurrence " + std::to_string(i));
      const Final& want = c.finals[i];
      EXPECT_EQ(got[i].first, want.knownAfterBlock);
      EXPECT_EQ(got[i].second.pattern, 1u);
      EXPECT_EQ(got[i].second.block, want.block);
      EXPECT_EQ(got[i].second.startSample, windowStartSample(want.block, want.offset));
      EXPECT_EQ(got[i].second.endSample(), got[i].second.startSample + N);
      EXPECT_EQ(got[i].second.value, want.value);
    }
  }
}

TEST(OccurrenceFinder, EachPatternHasItsOwnThresholdAndOccurrences) {
  OccurrenceFinder finder({30, 50});
  std::vector<Occurrence> finals;
  // A value of 40 reaches pattern 0's threshold of 30 but not pattern 1's 50, so only pattern 0
  // opens an occurrence.
  finder.add({7, {{40, 10, 17000, windowStartSample(7, 10)}, {40, 20, 17000, 0}}}, finals);
  EXPECT_TRUE(finals.empty());
  finder.add({8,
              {{40, 18000, 16000, windowStartSample(8, 18000)},
               {60, 30, 17000, windowStartSample(8, 30)}}},
             finals);
  // Pattern 0's starts lie 18432 + 18000 - 10 = 36422 samples apart, more than N, so block 8
  // closes the first occurrence and opens another.
  ASSERT_EQ(finals.size(), 1u);
  EXPECT_EQ(finals[0].pattern, 0u);
  EXPECT_EQ(finals[0].startSample, windowStartSample(7, 10));
  finder.finish(finals);
  // The finder appends to the list, so the earlier entry stays and the two still open follow in
  // pattern order.
  ASSERT_EQ(finals.size(), 3u);
  EXPECT_EQ(finals[1].pattern, 0u);
  EXPECT_EQ(finals[1].block, 8u);
  EXPECT_EQ(finals[2].pattern, 1u);
  EXPECT_EQ(finals[2].block, 8u);
}

TEST(StreamPosition, SecondsAndClockTimesToTheMillisecond) {
  EXPECT_EQ(secondsText(0), "0.000");
  EXPECT_EQ(secondsText(3 * 6144), "3.000");
  EXPECT_EQ(secondsText(80728), "13.139");  // 13.13932...
  EXPECT_EQ(secondsText(3), "0.000");       // 0.49 ms
  EXPECT_EQ(secondsText(4), "0.001");       // 0.65 ms
  EXPECT_EQ(secondsText(-1536), "-0.250");
  // -2 samples is about -0.33 ms, which rounds to zero and must then lose its minus sign.
  EXPECT_EQ(secondsText(-2), "0.000");
  // 3661 s is 1 h 1 min 1 s, and 6 samples more are 0.98 ms, rounded to 1 ms.
  EXPECT_EQ(clockText(3661 * int64_t{6144} + 6), "1:01:01.001");
  EXPECT_EQ(clockText(-1536), "-0:00:00.250");
}

}  // namespace
}  // namespace kelvarin::detect
