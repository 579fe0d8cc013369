#pragma once
// The program's pseudo-random generator as a pure function of its state, so
// that the comparison, the performance test and the scanner fill their bits
// alike.
#include <cstdint>
#include <span>

namespace kelvarin {

// Where the generator of a freshly started program begins.
inline constexpr uint16_t INITIAL_LFSR_STATE = 0x0F0F;

// A 16-bit shift register that shifts right, fed back from bits 1, 3 and 12; bit 0
// only leaves. From the initial state 0x0F0F it repeats every 1785 values.
constexpr uint16_t nextRandomWord(uint16_t& lfsrState) {
  const unsigned s = lfsrState;
  const unsigned feedback = ((s >> 1) ^ (s >> 3) ^ (s >> 12)) & 1u;
  lfsrState = static_cast<uint16_t>((s >> 1) | (feedback << 15));
  return lfsrState;
}

// Successive generator values into the area, lowest address first.
constexpr void fillRandomWords(std::span<uint16_t> area, uint16_t& lfsrState) {
  for (uint16_t& word : area) word = nextRandomWord(lfsrState);
}

}  // namespace kelvarin
