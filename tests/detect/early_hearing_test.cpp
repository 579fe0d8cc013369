// Early events: the slope method's probes and checks on planted sounds fed in device
// periods (the stream position is the clock), and the bookkeeping that settles every
// early event, on made-up candidates.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <string>
#include <vector>

#include "detect/batch_scan.hpp"
#include "detect/detector.hpp"
#include "detect/early_checks.hpp"
#include "detect/early_events.hpp"
#include "early_runs.hpp"
#include "planted_sounds.hpp"

namespace kelvarin::detect {
namespace {

constexpr size_t N = PATTERN_SAMPLES;
// Half a second: how soon after a sound's end its early event must be out.
constexpr int64_t HALF_SECOND = SAMPLE_RATE / 2;
// What a capture device hands over at a time (42 ms).
constexpr size_t PERIOD = 256;

bool timeBit(const engine::SlopeBits& bits, size_t t) {
  return (bits.words[SLOPE_WORDS - 1 - t / 16] >> (15 - t % 16)) & 1;
}

TEST(BlockPrefix, TheFirstSamplesGiveTheWholeBlocksFirstBitsExactly) {
  // Noise, and a slow tone whose smoothed samples often stay level.
  std::vector<std::vector<uint8_t>> blocks{noise(N, 40), std::vector<uint8_t>(N)};
  for (size_t i = 0; i < N; ++i) blocks[1][i] = static_cast<uint8_t>(128 + (i / 40 % 2 ? 9 : -9));
  for (const std::vector<uint8_t>& block : blocks) {
    const engine::SlopeBits whole =
        blockSlopeBits(std::span<const uint8_t, PATTERN_SAMPLES>(block.data(), N));
    for (size_t bits = 16; bits < N; bits += 16) {
      const engine::SlopeBits prefix =
          blockPrefixSlopeBits(std::span(block).first(bits + PREFIX_LOOKAHEAD), bits);
      size_t differing = 0, setBeyond = 0;
      for (size_t t = 0; t < N; ++t) {
        if (t < bits) differing += timeBit(prefix, t) != timeBit(whole, t);
        if (t >= bits) setBeyond += timeBit(prefix, t);
      }
      ASSERT_EQ(differing, 0u) << "first " << bits << " bits";
      ASSERT_EQ(setBeyond, 0u) << "first " << bits << " bits";
    }
  }
}

TEST(StreamEndingWithin, HoldsTheStreamsBitsOfTheThreeSecondsBeforeTheEnd) {
  std::vector<engine::SlopeBits> blocks(3);
  for (size_t b = 0; b < 3; ++b) {
    const std::vector<uint8_t> samples = noise(N, static_cast<uint32_t>(50 + b));
    blocks[b] = blockSlopeBits(std::span<const uint8_t, PATTERN_SAMPLES>(samples.data(), N));
  }
  auto streamBit = [&](size_t t) { return timeBit(blocks[t / N], t % N); };
  for (size_t bits : {size_t{16}, size_t{256}, size_t{9216}, N - 16}) {
    engine::SlopeBits older{}, newest{};
    streamEndingWithin(blocks[0], blocks[1], blocks[2], bits, older, newest);
    const size_t end = 2 * N + bits;
    size_t differing = 0;
    for (size_t t = 0; t < N; ++t) {
      differing += timeBit(older, t) != streamBit(end - 2 * N + t);
      differing += timeBit(newest, t) != streamBit(end - N + t);
    }
    EXPECT_EQ(differing, 0u) << bits << " bits into the block";
  }
}

// The probe's peak says where a sound it sees coming will end; the check goes on the
// grid after that, and only where it beats the block's own values.
TEST(PlanChecks, ForecastsBecomeChecksOnTheGridWithinTheNextBlock) {
  constexpr int64_t NEXT = 4 * int64_t{N};  // the next block's start
  // A probe window starting at s sees a sound that ends at s + 2N - PROBE_SAMPLES.
  auto probeFor = [](int64_t soundEnd, uint16_t excess) {
    PatternScore score;
    score.startSample = soundEnd - 2 * int64_t{N} + int64_t{PROBE_SAMPLES};
    score.peakAgreement = static_cast<uint16_t>(N / 2 + excess);
    return score;
  };
  const uint32_t mean = N / 2 * N;
  struct Case {
    std::string name;
    std::vector<PatternScore> probes;
    std::vector<EarlyCheck> checks;
    uint64_t leadUp = ~uint64_t{0};
  };
  const Case cases[] = {
      {"a clear forecast", {probeFor(NEXT + 1000, 900)}, {{1280, 1}}},
      {"on the grid, with a little room", {probeFor(NEXT + 1024 - 32, 900)}, {{1024, 1}}},
      {"too weak", {probeFor(NEXT + 1000, 200)}, {}},
      {"ended already: the block just scored holds it", {probeFor(NEXT - 10, 900)}, {}},
      {"too near the next block's end", {probeFor(NEXT + int64_t{N} - 200, 900)}, {}},
      {"two patterns close together share a check",
       {probeFor(NEXT + 1000, 900), probeFor(NEXT + 1100, 200), probeFor(NEXT + 1100, 900)},
       {{1280, 0b101}}},
      {"checks a quarter of a second apart lead up to it",
       {probeFor(NEXT + 5000, 900)},
       {{1536, 1}, {3072, 1}, {4608, 1}, {5120, 1}}},
      {"only for the patterns whose probes recur",
       {probeFor(NEXT + 5000, 900), probeFor(NEXT + 3000, 900)},
       {{1536, 0b10}, {3072, 0b10}, {5120, 0b01}},
       0b10},
  };
  for (const Case& c : cases) {
    const std::vector<uint32_t> sums(c.probes.size(), mean);
    const std::vector<uint16_t> thresholds(c.probes.size(), DEFAULT_THRESHOLD);
    EXPECT_EQ(planChecks(c.probes, sums, thresholds, c.leadUp, NEXT), c.checks) << c.name;
  }
  // Seventeen patterns at once: the sixteen earliest checks.
  std::vector<PatternScore> many;
  for (int k = 0; k <= 16; ++k) many.push_back(probeFor(NEXT + 300 + 256 * k, 900));
  const std::vector<EarlyCheck> capped =
      planChecks(many, std::vector<uint32_t>(many.size(), mean),
                 std::vector<uint16_t>(many.size(), DEFAULT_THRESHOLD), ~uint64_t{0}, NEXT);
  ASSERT_EQ(capped.size(), MOST_CHECKS_PER_BLOCK);
  EXPECT_EQ(capped.back().offset, 4352u);
}

// The sounds that are checked before the end their probe forecasts: those whose
// beginning comes again within them.
TEST(ProbeRecurs, WhereTheSoundsBeginningComesAgainInIt) {
  const std::vector<uint8_t> once = noise(N, 70);
  std::vector<uint8_t> twice(N), late(once);
  for (size_t i = 0; i < N; ++i) twice[i] = once[i % (N / 2)];
  // Its first third of a second once more, 2 s in.
  std::copy_n(once.begin(), PROBE_SAMPLES, late.begin() + 2 * SAMPLE_RATE);
  struct Case {
    const char* name;
    const std::vector<uint8_t>& sound;
    bool recurs;
  };
  for (const Case& c : {Case{"noise", once, false}, Case{"rung twice", twice, true},
                        Case{"its beginning again later", late, true}}) {
    EXPECT_EQ(probeRecurs(patternOf(c.sound, "s").bits, DEFAULT_THRESHOLD), c.recurs) << c.name;
  }
}

TEST(HeardTracker, EveryEarlyEventIsConfirmedOrWithdrawn) {
  constexpr int64_t L = 1000;  // a sound's length here
  HeardTracker tracker({L, L}, 7);
  std::vector<Heard> heard, withdrawn;
  tracker.candidate(0, 5000, 6000, 30, 6100, heard);
  // The same sound again, its start moved by a stronger peak: no second event.
  tracker.candidate(0, 5900, 6900, 40, 7000, heard);
  tracker.candidate(1, 5000, 6000, 30, 6100, heard);
  tracker.candidate(0, 7300, 8300, 30, 8400, heard);
  ASSERT_EQ(heard.size(), 3u);
  EXPECT_EQ(heard[0], (Heard{7, 0, 5000, 6000, 30, 6100}));
  EXPECT_EQ(heard[1].id, 8u);
  EXPECT_EQ(heard[2].id, 9u);
  // Pattern 0's occurrence gathered candidates from 5900 to 6200: it confirms 7, whose
  // start lies within a sound's length of them, and leaves 9 open (8 is pattern 1's).
  EXPECT_EQ(tracker.confirm(0, 5900, 6200), (HeardIds{7}));
  EXPECT_EQ(tracker.confirm(0, 5900, 6200), HeardIds{});
  // Nothing gathers a start before 8299 any more: 9 (7300 + L > 8299) may still come.
  tracker.settle(0, 8299, withdrawn);
  EXPECT_TRUE(withdrawn.empty());
  tracker.settle(0, 8300, withdrawn);
  ASSERT_EQ(withdrawn.size(), 1u);
  EXPECT_EQ(withdrawn[0].id, 9u);
  tracker.withdrawAll(withdrawn);
  ASSERT_EQ(withdrawn.size(), 2u);
  EXPECT_EQ(withdrawn[1].id, 8u);
  EXPECT_EQ(tracker.openCount(), 0u);
  EXPECT_EQ(tracker.nextId(), 10u);
}

using Made = EarlyRun<Detections>;

struct Planted {
  size_t pattern;
  size_t at;
};

// Sounds planted across a stream of 16 blocks: ends early, mid-block and late in a
// block, just after a block's start, a sound across a block boundary, two patterns.
class PlantedEarly : public ::testing::Test {
 protected:
  void SetUp() override {
    sounds = {noise(N, 60), noise(N, 61)};
    patterns = {patternOf(sounds[0], "a"), patternOf(sounds[1], "b", 35)};
    recording = noise(16 * N + 100, 62);
    for (const Planted& p : planted) {
      std::copy(sounds[p.pattern].begin(), sounds[p.pattern].end(),
                recording.begin() + static_cast<std::ptrdiff_t>(p.at));
    }
  }

  const std::vector<Planted> planted{
      {0, 1 * N + 3000},      // ends 3000 into block 2
      {1, 3 * N + 9216},      // mid-block
      {0, 5 * N - 500},       // ends 500 before block 6's end: the block hears it
      {0, 7 * N + 40},        // ends just after block 8 began
      {1, 9 * N + N - 1500},  // ends 1500 before block 10's end
      {0, 11 * N + 17000},    // ends 17000 into block 12
      {1, 13 * N + 6000},     // and one more of b
  };
  std::vector<std::vector<uint8_t>> sounds;
  std::vector<DetectorPattern> patterns;
  std::vector<uint8_t> recording;
};

TEST_F(PlantedEarly, EverySoundIsHeardWithinHalfASecondOfItsEndAndConfirmed) {
  const ScanResult scan = scanRecording(recording, patterns, 2);
  ASSERT_EQ(scan.occurrences.size(), planted.size());
  for (size_t piece : {PERIOD, size_t{1000}}) {
    SCOPED_TRACE("pieces of " + std::to_string(piece));
    Detector detector(patterns, EarlyHearing::On);
    const Made run = feedInPieces(detector, recording, piece);
    EXPECT_EQ(run.blocks, scan.blocks);
    EXPECT_EQ(run.occurrences, scan.occurrences);
    ASSERT_EQ(run.confirms.size(), run.occurrences.size());
    EXPECT_TRUE(run.withdrawn.empty());
    ASSERT_EQ(run.heard.size(), planted.size());
    std::map<uint64_t, const HeardOut*> byId;
    for (const Planted& p : planted) {
      const auto start = static_cast<int64_t>(p.at);
      const auto found = std::find_if(run.heard.begin(), run.heard.end(), [&](const HeardOut& h) {
        return h.heard.pattern == p.pattern && h.heard.startSample == start;
      });
      ASSERT_NE(found, run.heard.end()) << "sound at " << p.at;
      const int64_t end = start + int64_t{N};
      EXPECT_EQ(found->heard.endSample, end);
      EXPECT_GE(found->heard.knownAtSample, end);
      // Fed in pieces of up to `piece` samples, it comes out with the piece that
      // completes what it needs.
      EXPECT_LE(found->outAt - end, HALF_SECOND + static_cast<int64_t>(piece) - 1)
          << "sound at " << p.at;
      byId[found->heard.id] = &*found;
    }
    for (size_t i = 0; i < run.occurrences.size(); ++i) {
      ASSERT_EQ(run.confirms[i].size(), 1u) << "occurrence " << i;
      const HeardOut* h = byId.at(run.confirms[i][0]);
      EXPECT_EQ(h->heard.startSample, run.occurrences[i].startSample);
      EXPECT_EQ(h->heard.pattern, run.occurrences[i].pattern);
    }
  }
}

// The stream stops before the block that would judge the sound is whole: its early
// event cannot be confirmed and is withdrawn at the end.
TEST_F(PlantedEarly, AnEarlyEventNoOccurrenceConfirmsIsWithdrawn) {
  Detector detector(patterns, EarlyHearing::On, 100);
  const size_t cut = planted[0].at + N + HALF_SECOND;
  const Made run = feedInPieces(detector, std::span(recording).first(cut), PERIOD);
  EXPECT_TRUE(run.occurrences.empty());
  ASSERT_EQ(run.heard.size(), 1u);
  EXPECT_EQ(run.heard[0].heard.id, 100u);
  EXPECT_EQ(run.withdrawn, std::vector<Heard>{run.heard[0].heard});
  EXPECT_EQ(detector.nextHeardId(), 101u);
}

// A pattern that stays carries on its open early events under its new index; one
// that goes settles them: its open occurrence is final at once and confirms.
TEST_F(PlantedEarly, NewPatternsCarryOnOrSettleTheEarlyEventsAndKeepCounting) {
  Detector detector(patterns, EarlyHearing::On);
  // The second sound's occurrence (b) is found (block 4) but not final (block 5).
  const size_t cut = 5 * N + 4000;
  std::vector<Heard> heard;
  std::vector<HeardIds> confirms;
  for (size_t from = 0; from < cut; from += PERIOD) {
    const Detections d =
        detector.feed(std::span(recording).subspan(from, std::min(PERIOD, cut - from)));
    heard.insert(heard.end(), d.early.heard.begin(), d.early.heard.end());
    confirms.insert(confirms.end(), d.early.confirms.begin(), d.early.confirms.end());
  }
  ASSERT_EQ(heard.size(), 2u);
  EXPECT_EQ(confirms, std::vector<HeardIds>{{heard[0].id}});
  const DetectorPattern other = patternOf(noise(N, 99), "x");
  const Detections replaced = detector.replacePatterns({other, patterns[0]});
  ASSERT_EQ(replaced.occurrences.size(), 1u);
  EXPECT_EQ(replaced.early.confirms, std::vector<HeardIds>{{heard[1].id}});
  EXPECT_TRUE(replaced.early.withdrawn.empty());
  // From here on a is pattern 1, and the count goes on.
  const Made rest = feedInPieces(detector, std::span(recording).subspan(cut), PERIOD);
  ASSERT_FALSE(rest.heard.empty());
  const Heard& third = rest.heard[0].heard;
  EXPECT_EQ(third.id, 3u);
  EXPECT_EQ(third.pattern, 1u);
  EXPECT_EQ(third.startSample, static_cast<int64_t>(planted[2].at));
  ASSERT_FALSE(rest.occurrences.empty());
  EXPECT_EQ(rest.occurrences[0].pattern, 1u);
  EXPECT_EQ(rest.confirms[0], HeardIds{3});
  // a's sound still open when the same patterns come again goes on as if nothing was.
  Detector again(patterns, EarlyHearing::On);
  const size_t open = planted[2].at + N + 1000;  // heard, its occurrence not final
  std::vector<Heard> early;
  for (size_t from = 0; from < open; from += PERIOD) {
    const Detections d =
        again.feed(std::span(recording).subspan(from, std::min(PERIOD, open - from)));
    early.insert(early.end(), d.early.heard.begin(), d.early.heard.end());
  }
  ASSERT_EQ(early.size(), 3u);
  const Detections same = again.replacePatterns(patterns);
  EXPECT_TRUE(same.occurrences.empty() && same.early.withdrawn.empty());
  const Made after = feedInPieces(again, std::span(recording).subspan(open), PERIOD);
  ASSERT_FALSE(after.confirms.empty());
  EXPECT_EQ(after.confirms[0], HeardIds{early[2].id});
}

// A sound whose beginning comes again within it (a phone ringing twice) shows it twice,
// and the probe's peak may be the later one, forecasting an end that is seconds late:
// checks lead up to it, and the sound is heard within half a second of its end all the
// same, wherever it lies (an early event within a sound's length of its start: the same
// sound, maybe heard before its end).
TEST(EarlyHearing, ASoundWhoseBeginningRecursIsHeardWithinHalfASecondOfItsEnd) {
  std::vector<uint8_t> sound = noise(N, 71);
  std::copy_n(sound.begin(), PROBE_SAMPLES, sound.begin() + 2 * SAMPLE_RATE);
  const std::vector<DetectorPattern> patterns{patternOf(sound, "again")};
  std::vector<uint8_t> recording = noise(26 * N, 72);
  std::vector<size_t> starts;
  for (size_t k = 0; k < 12; ++k) starts.push_back((2 * k + 1) * N + k * (N / 12));
  for (size_t at : starts) {
    std::copy(sound.begin(), sound.end(), recording.begin() + static_cast<std::ptrdiff_t>(at));
  }
  const ScanResult scan = scanRecording(recording, patterns, 2);
  Detector detector(patterns, EarlyHearing::On);
  const Made run = feedInPieces(detector, recording, PERIOD);
  EXPECT_EQ(run.occurrences, scan.occurrences);
  for (size_t at : starts) {
    const int64_t end = static_cast<int64_t>(at + N);
    const auto found = std::find_if(run.heard.begin(), run.heard.end(), [&](const HeardOut& h) {
      return std::abs(h.heard.startSample - static_cast<int64_t>(at)) < int64_t{N};
    });
    ASSERT_NE(found, run.heard.end()) << "sound at " << at;
    EXPECT_LE(found->outAt - end, HALF_SECOND + static_cast<int64_t>(PERIOD) - 1)
        << "sound at " << at;
  }
}

TEST(EarlyHearingOff, MakesNoEarlyEvents) {
  const std::vector<uint8_t> sound = noise(N, 70);
  std::vector<uint8_t> recording = noise(6 * N, 71);
  std::copy(sound.begin(), sound.end(), recording.begin() + 2 * N + 100);
  Detector detector({patternOf(sound, "s")});
  const Made run = feedInPieces(detector, recording, PERIOD);
  EXPECT_EQ(run.occurrences.size(), 1u);
  EXPECT_TRUE(run.heard.empty() && run.confirms.empty() && run.withdrawn.empty());
  EXPECT_EQ(detector.samplesUntilNews(), 6 * N + N);
}

}  // namespace
}  // namespace kelvarin::detect
