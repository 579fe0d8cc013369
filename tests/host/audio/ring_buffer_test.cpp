/*
 * Checks SpscRing, a bounded queue between one writing and one reading thread, first with small
 * known contents in a single thread, then with both sides racing. A write stores what fits and
 * drops the rest; a read fills what is missing with a given value. Both count their shortfall, in
 * items and in events, and the tests hold these counts against what really came through.
 */
#include "host/audio/ring_buffer.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <numeric>
#include <thread>
#include <vector>

namespace kelvarin::host {
namespace {

std::vector<uint8_t> counting(size_t count, uint8_t start = 0) {
  std::vector<uint8_t> items(count);
  std::iota(items.begin(), items.end(), start);
  return items;
}

TEST(SpscRing, CapacityIsThePowerOfTwoAtOrAboveTheRequest) {
  EXPECT_EQ(SpscRing<uint8_t>(1).capacity(), 1u);
  EXPECT_EQ(SpscRing<uint8_t>(1000).capacity(), 1024u);
  EXPECT_EQ(SpscRing<uint8_t>(1024).capacity(), 1024u);
}

TEST(SpscRing, KeepsOrderAcrossTheWrap) {
  SpscRing<uint8_t> ring(8);
  std::vector<uint8_t> out(5);
  for (uint8_t round = 0; round < 10; ++round) {
    // Five items do not divide eight slots, so the second round already runs over the end of the
    // ring and later rounds cross it at other places.
    const auto in = counting(5, static_cast<uint8_t>(round * 5));
    ASSERT_EQ(ring.write(in), 5u);
    ASSERT_EQ(ring.read(out, 0xEE), 5u);
    EXPECT_EQ(out, in) << "round " << int{round};
  }
  EXPECT_EQ(ring.overrunItems(), 0u);
  EXPECT_EQ(ring.underrunItems(), 0u);
}

TEST(SpscRing, FullRingDropsTheNewestAndCountsThem) {
  SpscRing<uint8_t> ring(8);
  EXPECT_EQ(ring.write(counting(6)), 6u);
  EXPECT_EQ(ring.write(counting(5, 100)), 2u);  // 100, 101 fit; 102..104 dropped
  EXPECT_EQ(ring.write(counting(1, 200)), 0u);
  EXPECT_EQ(ring.overrunItems(), 4u);
  // An event is one write that fell short, however many items it lost: 3 and 1 dropped make two
  // events.
  EXPECT_EQ(ring.overrunEvents(), 2u);

  std::vector<uint8_t> out(8);
  EXPECT_EQ(ring.read(out, 0xEE), 8u);
  EXPECT_EQ(out, (std::vector<uint8_t>{0, 1, 2, 3, 4, 5, 100, 101}));
}

TEST(SpscRing, ShortReadFillsTheRestAndCountsIt) {
  SpscRing<uint8_t> ring(8);
  ring.write(counting(3, 1));
  std::vector<uint8_t> out(5);
  EXPECT_EQ(ring.read(out, 0x80), 3u);
  EXPECT_EQ(out, (std::vector<uint8_t>{1, 2, 3, 0x80, 0x80}));
  EXPECT_EQ(ring.read(out, 0x80), 0u);
  EXPECT_EQ(out, std::vector<uint8_t>(5, 0x80));
  // Two fills from the first read and five from the empty ring.
  EXPECT_EQ(ring.underrunItems(), 7u);
  EXPECT_EQ(ring.underrunEvents(), 2u);
  EXPECT_EQ(ring.overrunItems(), 0u);
}

TEST(SpscRing, DiscardDropsTheOldestUncounted) {
  SpscRing<uint8_t> ring(8);
  ring.write(counting(6));
  EXPECT_EQ(ring.discard(4), 4u);
  // Asking for more than is held empties the ring and returns the number really dropped.
  EXPECT_EQ(ring.discard(10), 2u);
  EXPECT_EQ(ring.available(), 0u);
  ring.write(counting(2, 50));
  std::vector<uint8_t> out(2);
  ring.read(out, 0);
  EXPECT_EQ(out, (std::vector<uint8_t>{50, 51}));
  EXPECT_EQ(ring.overrunItems() + ring.underrunItems(), 0u);
}

// Neither side waits for the other: the producer writes as fast as it can
// into a small ring, the consumer reads as fast as it can. Whatever arrives
// arrives in order and nothing is counted twice.
TEST(SpscRing, TwoThreadsNeverWaitAndKeepTheBooks) {
  SpscRing<uint32_t> ring(64);
  // Whole chunks keep the producer from numbering past TOTAL, so the sum at the end is exact.
  // NOTHING lies above every real item.
  constexpr uint32_t TOTAL = 7 * 30'000;  // whole chunks of 7
  constexpr uint32_t NOTHING = 0xFFFFFFFF;
  std::atomic<bool> producerDone{false};
  // Not atomic: the producer alone writes it, and it is read here only after join().
  uint64_t stored = 0;

  std::thread producer([&] {
    std::vector<uint32_t> chunk(7);
    for (uint32_t next = 0; next < TOTAL;) {
      for (uint32_t& item : chunk) item = next++;
      stored += ring.write(chunk);
    }
    producerDone.store(true, std::memory_order_release);
  });

  std::vector<uint32_t> out(5);
  uint64_t received = 0;
  uint64_t filled = 0;
  int64_t last = -1;
  bool inOrder = true;
  for (;;) {
    // Must be loaded before available() is checked below. Once the flag is seen set, all writes
    // are visible and an empty ring stays empty; the other way round, a last chunk could arrive in
    // between and be left unread.
    const bool done = producerDone.load(std::memory_order_acquire);
    const size_t got = ring.read(out, NOTHING);
    for (size_t i = 0; i < got; ++i) {
      // Dropped items leave gaps, so the numbers need only rise, not follow one another. Starting
      // at -1 lets item 0 pass.
      if (static_cast<int64_t>(out[i]) <= last) inOrder = false;
      last = out[i];
    }
    for (size_t i = got; i < out.size(); ++i) inOrder = inOrder && out[i] == NOTHING;
    received += got;
    filled += out.size() - got;
    if (done && ring.available() == 0) break;
  }
  producer.join();

  EXPECT_TRUE(inOrder);
  EXPECT_EQ(received, stored);
  EXPECT_EQ(stored + ring.overrunItems(), uint64_t{TOTAL});
  EXPECT_EQ(filled, ring.underrunItems());
}

}  // namespace
}  // namespace kelvarin::host
