#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <type_traits>

#include "base/constants.hpp"

namespace kelvarin::engine {

// The slope bits of one block or pattern. Word j (time indices 16j..16j+15, the
// earliest at bit 15) is stored at words[SLOPE_WORDS - 1 - j], so the area read as
// one little-endian number has time index 0 at its most significant bit.
struct SlopeBits {
  std::array<uint16_t, SLOPE_WORDS> words;
};

// The kernels read these five areas as one block of memory: the two live areas form
// one 36,864-bit number (newest block in the lower half) and each pattern slot is
// paired word for word with the older live area.
struct alignas(64) SlopeBitAreas {
  SlopeBits newestBlockBits;
  SlopeBits olderBlockBits;
  std::array<SlopeBits, 3> patternBits;
};

// Entry v: the number of 0 bits in the byte value v.
using ZeroBitTable = std::array<uint8_t, 256>;

static_assert(sizeof(SlopeBits) == 2304);
static_assert(std::is_standard_layout_v<SlopeBitAreas> &&
              std::is_trivially_copyable_v<SlopeBitAreas>);
static_assert(offsetof(SlopeBitAreas, newestBlockBits) == 0);
static_assert(offsetof(SlopeBitAreas, olderBlockBits) == sizeof(SlopeBits));
static_assert(offsetof(SlopeBitAreas, patternBits) == 2 * sizeof(SlopeBits));
static_assert(sizeof(SlopeBitAreas) == 5 * sizeof(SlopeBits));

void buildZeroBitTable(ZeroBitTable& table);

// Three in-place low-pass passes over samples 1..innerCount; samples 0 and
// innerCount + 1 are read, never written. buffer.size() must be >= innerCount + 2.
void smoothSamples(std::span<uint8_t> buffer, uint16_t innerCount);

namespace detail {
// smoothSamples's way for long buffers (innerCount >= 1024), with each stretch's lane
// started warmUp steps early (see smoothing.cpp); tests shorten the warm-up to make
// the lanes' guesses miss. warmUp must leave every stretch longer than itself.
void smoothSamplesInStretches(std::span<uint8_t> buffer, uint16_t innerCount, unsigned warmUp);
}  // namespace detail

// Writes wordCount words, word 0 at *topWord and each further word one below it.
// Bit 15 - m of word j is 1 when sample 16j + m < sample 16j + m + 1. The very last
// bit (bit 0 of the last word) has no following sample in the block and is written
// as 0, so only samples 0 .. 16 * wordCount - 1 are read.
void computeSlopeBits(std::span<const uint8_t> samples, uint16_t wordCount, uint16_t* topWord);

// Convenience for whole blocks: 1152 words into the area, word 0 at its top.
void computeSlopeBits(std::span<const uint8_t, PATTERN_SAMPLES> samples, SlopeBits& area);

uint16_t countZeroBits(const SlopeBits& area, const ZeroBitTable& table);

}  // namespace kelvarin::engine
