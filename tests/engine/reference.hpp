#pragma once

// Plain statements of the engine's rules, one bit or one sample at a time, written
// from the definitions rather than from the fast code.

#include <cstdint>
#include <random>
#include <vector>

#include "engine/accumulators.hpp"
#include "engine/slope_bits.hpp"

namespace kelvarin::engine::reference {

// Bit of time index t (0 = earliest) of an area.
inline bool timeBit(const SlopeBits& area, unsigned t) {
  const unsigned word = area.words[SLOPE_WORDS - 1 - t / 16];
  return (word >> (15 - t % 16)) & 1;
}

inline void setTimeBit(SlopeBits& area, unsigned t, bool value) {
  uint16_t& word = area.words[SLOPE_WORDS - 1 - t / 16];
  const auto mask = static_cast<uint16_t>(1u << (15 - t % 16));
  word = static_cast<uint16_t>(value ? (word | mask) : (word & ~mask));
}

// The live stream in time order: the older block, then the newest.
inline std::vector<uint8_t> liveStream(const SlopeBitAreas& areas) {
  std::vector<uint8_t> stream(2 * PATTERN_SAMPLES);
  for (unsigned t = 0; t < PATTERN_SAMPLES; ++t) {
    stream[t] = timeBit(areas.olderBlockBits, t);
    stream[PATTERN_SAMPLES + t] = timeBit(areas.newestBlockBits, t);
  }
  return stream;
}

// Sum, minimum and maximum of A(k) = #{t : P[t] = L[t + k]}, k = 1..18,432, and the
// first k at which A(k) is largest.
inline SlotAccumulators accumulators(const SlopeBitAreas& areas, unsigned slot,
                                     uint16_t* peakOffset = nullptr) {
  const std::vector<uint8_t> live = liveStream(areas);
  std::vector<uint8_t> pattern(PATTERN_SAMPLES);
  for (unsigned t = 0; t < PATTERN_SAMPLES; ++t) {
    pattern[t] = timeBit(areas.patternBits[slot], t);
  }
  SlotAccumulators result{0, 0xFFFF, 0};
  unsigned peakK = 0, peakAgreement = 0;
  for (unsigned k = 1; k <= OFFSETS_PER_BLOCK; ++k) {
    unsigned agreement = 0;
    for (unsigned t = 0; t < PATTERN_SAMPLES; ++t) agreement += pattern[t] == live[t + k];
    if (peakK == 0 || agreement > peakAgreement) {
      peakK = k;
      peakAgreement = agreement;
    }
    result.agreementSum += agreement;
    if (agreement < result.agreementMin) result.agreementMin = static_cast<uint16_t>(agreement);
    if (agreement > result.agreementMax) result.agreementMax = static_cast<uint16_t>(agreement);
  }
  if (peakOffset != nullptr) *peakOffset = static_cast<uint16_t>(peakK);
  return result;
}

// Three separate passes, each reading its left neighbour from what it already wrote.
inline void smooth(std::vector<uint8_t>& x, unsigned innerCount) {
  for (int pass = 0; pass < 3; ++pass) {
    for (unsigned i = 1; i <= innerCount; ++i) {
      x[i] = static_cast<uint8_t>(((x[i - 1] + x[i + 1]) >> 2) + (x[i] >> 1));
    }
  }
}

inline void fillRandom(SlopeBits& area, std::mt19937& random) {
  for (uint16_t& word : area.words) word = static_cast<uint16_t>(random());
}

// Both live areas and the three patterns random.
inline SlopeBitAreas randomAreas(uint32_t seed) {
  std::mt19937 random(seed);
  SlopeBitAreas areas{};
  fillRandom(areas.newestBlockBits, random);
  fillRandom(areas.olderBlockBits, random);
  for (SlopeBits& pattern : areas.patternBits) fillRandom(pattern, random);
  return areas;
}

}  // namespace kelvarin::engine::reference
