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
  if (innerCount == 0) return;
  uint8_t* x = buffer.data();
  const unsigned n = innerCount;
  // The three passes run interleaved, each two samples behind the one before it:
  // pass 2 at i needs pass 1's results at i and i + 1, pass 3 likewise from pass 2.
  // Each pass keeps its own last result in a register, so the three dependency
  // chains overlap instead of running one after another.
  unsigned left1 = x[0];
  unsigned left2 = x[0];
  unsigned left3 = x[0];
  for (unsigned j = 1; j <= n + 2; ++j) {
    if (j <= n) {
      left1 = smoothStep(left1, x[j], x[j + 1]);
      x[j] = static_cast<uint8_t>(left1);
    }
    if (j >= 2 && j - 1 <= n) {
      const unsigned i = j - 1;
      left2 = smoothStep(left2, x[i], x[i + 1]);
      x[i] = static_cast<uint8_t>(left2);
    }
    if (j >= 3) {
      const unsigned i = j - 2;
      left3 = smoothStep(left3, x[i], x[i + 1]);
      x[i] = static_cast<uint8_t>(left3);
    }
  }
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
