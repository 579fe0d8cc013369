#include "engine/slope_bits.hpp"

#include <bit>
#include <cassert>

namespace kelvarin {

void buildZeroBitTable(ZeroBitTable& table) {
  for (unsigned v = 0; v < table.size(); ++v) {
    table[v] = static_cast<uint8_t>(8 - std::popcount(v));
  }
}

namespace {

// One step of one pass: left is the value this pass already wrote at i - 1.
// The neighbour sum is at most 510, so nothing overflows and nothing clips.
inline unsigned smoothStep(unsigned left, unsigned centre, unsigned right) {
  return ((left + right) >> 2) + (centre >> 1);
}

}  // namespace

void smoothSamples(std::span<uint8_t> buffer, uint16_t innerCount) {
  assert(buffer.size() >= static_cast<size_t>(innerCount) + 2);
  uint8_t* x = buffer.data();
  const unsigned n = innerCount;
  if (n < 3) {
    for (int pass = 0; pass < 3; ++pass) {
      for (unsigned i = 1; i <= n; ++i)
        x[i] = static_cast<uint8_t>(smoothStep(x[i - 1], x[i], x[i + 1]));
    }
    return;
  }
  // The three passes run interleaved in registers, pass 2 one sample behind pass 1
  // and pass 3 one behind pass 2 (each needs the previous pass's results at i and
  // i + 1). Only pass 3 writes memory, behind every read of the raw samples, so the
  // three dependency chains (three operations each) overlap instead of queueing.
  const unsigned last = x[n + 1];
  // Pass 1 at 1 and 2, pass 2 at 1: the start of the pipeline.
  const unsigned p1a = smoothStep(x[0], x[1], x[2]);
  const unsigned p1b = smoothStep(p1a, x[2], x[3]);
  unsigned left2 = smoothStep(x[0], p1a, p1b);
  unsigned left1 = p1b;    // pass 1's result at j - 1
  unsigned centre2 = p1b;  // pass 1's result at the sample pass 2 does next
  unsigned left3 = x[0];
  unsigned centre3 = left2;  // pass 2's result at the sample pass 3 does next
  for (unsigned j = 3; j <= n; ++j) {
    left1 = smoothStep(left1, x[j], x[j + 1]);
    const unsigned next2 = smoothStep(left2, centre2, left1);
    left3 = smoothStep(left3, centre3, next2);
    x[j - 2] = static_cast<uint8_t>(left3);
    left2 = next2;
    centre2 = left1;
    centre3 = next2;
  }
  // Pass 2 at n and pass 3 at n - 1 and n read the raw sample n + 1 as right neighbour.
  left2 = smoothStep(left2, centre2, last);
  left3 = smoothStep(left3, centre3, left2);
  x[n - 1] = static_cast<uint8_t>(left3);
  left3 = smoothStep(left3, left2, last);
  x[n] = static_cast<uint8_t>(left3);
}

void computeSlopeBits(std::span<const uint8_t> samples, uint16_t wordCount, uint16_t* topWord) {
  if (wordCount == 0) return;
  assert(samples.size() >= static_cast<size_t>(wordCount) * 16);
  const uint8_t* s = samples.data();
  const unsigned fullWords = wordCount - 1u;
  for (unsigned j = 0; j < fullWords; ++j, s += 16) {
    unsigned word = 0;
    for (unsigned m = 0; m < 16; ++m) {
      word = (word << 1) | static_cast<unsigned>(s[m] < s[m + 1]);
    }
    *(topWord - j) = static_cast<uint16_t>(word);
  }
  // The last word's final bit would compare with a sample the block does not hold.
  unsigned word = 0;
  for (unsigned m = 0; m < 15; ++m) {
    word = (word << 1) | static_cast<unsigned>(s[m] < s[m + 1]);
  }
  *(topWord - fullWords) = static_cast<uint16_t>(word << 1);
}

void computeSlopeBits(std::span<const uint8_t, PATTERN_SAMPLES> samples, SlopeBits& area) {
  computeSlopeBits(samples, SLOPE_WORDS, &area.words[SLOPE_WORDS - 1]);
}

uint16_t countZeroBits(const SlopeBits& area, const ZeroBitTable& table) {
  // At most 18,432, so the 16-bit result never wraps.
  unsigned count = 0;
  for (uint16_t word : area.words) {
    count += table[word & 0xFF] + table[word >> 8];
  }
  return static_cast<uint16_t>(count);
}

}  // namespace kelvarin
