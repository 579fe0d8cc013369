#include "engine/slope_bits.hpp"

#include <array>
#include <bit>
#include <cassert>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace kelvarin::engine {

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
  unsigned j = 0;
#if defined(__SSE2__)
  // Sixteen comparisons at once: a < b for bytes is a signed comparison once both
  // have their top bit flipped. The mask has sample m's bit at m; the word wants it
  // at 15 - m.
  static constexpr auto reversedBytes = [] {
    std::array<uint8_t, 256> table{};
    for (unsigned v = 0; v < 256; ++v) {
      for (unsigned b = 0; b < 8; ++b) table[v] |= static_cast<uint8_t>(((v >> b) & 1) << (7 - b));
    }
    return table;
  }();
  const __m128i flip = _mm_set1_epi8(static_cast<char>(0x80));
  for (; j < fullWords; ++j, s += 16) {
    const __m128i here = _mm_xor_si128(_mm_loadu_si128(reinterpret_cast<const __m128i*>(s)), flip);
    const __m128i next =
        _mm_xor_si128(_mm_loadu_si128(reinterpret_cast<const __m128i*>(s + 1)), flip);
    const auto rises = static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpgt_epi8(next, here)));
    *(topWord - j) =
        static_cast<uint16_t>(reversedBytes[rises & 0xFF] << 8 | reversedBytes[rises >> 8]);
  }
#endif
  for (; j < fullWords; ++j, s += 16) {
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

}  // namespace kelvarin::engine
