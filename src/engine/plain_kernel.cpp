#include "engine/agreement_kernels.hpp"

namespace kelvarin::engine {

namespace {

// After this many shifts the lower half of newestBlockBits holds only bits that
// came in from below, which cannot reach olderBlockBits before the run ends.
constexpr unsigned FULL_SHIFTS = 9218;
constexpr size_t HALF_WORDS = SLOPE_WORDS / 2;

// Shifts words[start..] left by one bit as part of one little-endian number;
// returns the bit that left the top.
unsigned shiftLeft(uint16_t* words, size_t start, unsigned carry) {
  for (size_t w = start; w < SLOPE_WORDS; ++w) {
    const unsigned value = words[w];
    words[w] = static_cast<uint16_t>((value << 1) | carry);
    carry = value >> 15;
  }
  return carry;
}

uint16_t agreementCount(const SlopeBits& window, const SlopeBits& pattern,
                        const ZeroBitTable& zeroBitTable) {
  unsigned count = 0;
  for (size_t w = 0; w < SLOPE_WORDS; ++w) {
    const unsigned differing = window.words[w] ^ pattern.words[w];
    count += zeroBitTable[differing & 0xFF] + zeroBitTable[differing >> 8];
  }
  return static_cast<uint16_t>(count);
}

}  // namespace

void correlateOne(SlopeBitAreas& areas, const ZeroBitTable& zeroBitTable,
                  SimilarityAccumulators& accumulators) {
  SlotAccumulators& slot = accumulators.slots[0];
  slot = {0, 0xFFFF, 0};
  uint16_t* newest = areas.newestBlockBits.words.data();
  uint16_t* older = areas.olderBlockBits.words.data();
  // Shifting the live number moves window k into olderBlockBits after k shifts, and
  // leaves the newest block there after the last one.
  for (unsigned k = 1; k <= OFFSETS_PER_BLOCK; ++k) {
    const unsigned carry = shiftLeft(newest, k <= FULL_SHIFTS ? 0 : HALF_WORDS, 0);
    shiftLeft(older, 0, carry);
    const uint16_t agreement =
        agreementCount(areas.olderBlockBits, areas.patternBits[0], zeroBitTable);
    if (slot.agreementMin >= agreement) slot.agreementMin = agreement;
    if (slot.agreementMax < agreement) slot.agreementMax = agreement;
    slot.agreementSum += agreement;
  }
}

}  // namespace kelvarin::engine
