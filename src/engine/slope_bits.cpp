#include "engine/slope_bits.hpp"

#include <bit>
#include <cassert>

namespace kelvarin {

void buildZeroBitTable(ZeroBitTable& table) {
  for (unsigned v = 0; v < table.size(); ++v) {
    table[v] = static_cast<uint8_t>(8 - std::popcount(v));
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
