#include <array>
#include <bit>
#include <cstdint>

#include "engine/fft_correlation.hpp"

namespace kelvarin::engine::detail {

namespace {

constexpr size_t LANES = SLOPE_WORDS / 4;

// The area as the 64-bit little-endian lanes the agreement computation is defined on.
void toLanes(const SlopeBits& area, uint64_t* lanes) {
  for (size_t i = 0; i < LANES; ++i) {
    lanes[i] = static_cast<uint64_t>(area.words[4 * i]) |
               static_cast<uint64_t>(area.words[4 * i + 1]) << 16 |
               static_cast<uint64_t>(area.words[4 * i + 2]) << 32 |
               static_cast<uint64_t>(area.words[4 * i + 3]) << 48;
  }
}

}  // namespace

void correlateDirect(SlopeBitAreas& areas, const ZeroBitTable& /*zeroBitTable*/,
                     SimilarityAccumulators& accumulators, unsigned slotCount, PeakOffsets& peaks) {
  // live[0..287] is newestBlockBits, live[288..575] olderBlockBits.
  std::array<uint64_t, 2 * LANES> live{};
  toLanes(areas.newestBlockBits, live.data());
  toLanes(areas.olderBlockBits, live.data() + LANES);
  std::array<std::array<uint64_t, LANES>, 3> patterns{};
  std::array<SlotAccumulators, 3> results{};
  // The first offset with the largest count; -1 so that even a count of 0 is taken.
  std::array<int, 3> peakCounts{-1, -1, -1};
  std::array<uint16_t, 3> peakOffsets{};
  for (unsigned slot = 0; slot < slotCount; ++slot) {
    toLanes(areas.patternBits[slot], patterns[slot].data());
    results[slot] = {0, 0xFFFF, 0};
  }
  // After k shifts left, lane i of olderBlockBits holds live lane i + 288 - k / 64
  // shifted by k % 64, topped up from the lane below; k <= 18,432 never reaches
  // below lane 0.
  for (unsigned k = 1; k <= OFFSETS_PER_BLOCK; ++k) {
    const unsigned laneShift = k / 64;
    const unsigned bitShift = k % 64;
    std::array<uint32_t, 3> differing{};
    for (size_t i = 0; i < LANES; ++i) {
      const size_t source = LANES + i - laneShift;
      uint64_t window = live[source] << bitShift;
      if (bitShift != 0) window |= live[source - 1] >> (64 - bitShift);
      for (unsigned slot = 0; slot < slotCount; ++slot) {
        differing[slot] += static_cast<uint32_t>(std::popcount(window ^ patterns[slot][i]));
      }
    }
    for (unsigned slot = 0; slot < slotCount; ++slot) {
      const auto agreement = static_cast<uint16_t>(PATTERN_SAMPLES - differing[slot]);
      SlotAccumulators& result = results[slot];
      if (result.agreementMin >= agreement) result.agreementMin = agreement;
      if (result.agreementMax < agreement) result.agreementMax = agreement;
      result.agreementSum += agreement;
      if (agreement > peakCounts[slot]) {
        peakCounts[slot] = agreement;
        peakOffsets[slot] = static_cast<uint16_t>(k);
      }
    }
  }
  for (unsigned slot = 0; slot < slotCount; ++slot) {
    accumulators.slots[slot] = results[slot];
    peaks.offsets[slot] = peakOffsets[slot];
  }
  areas.olderBlockBits = areas.newestBlockBits;
}

}  // namespace kelvarin::engine::detail
