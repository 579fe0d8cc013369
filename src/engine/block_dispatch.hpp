#pragma once
// Which kernel a live block needs for the current selection of patterns, and
// which accumulator slots are then scored for which pattern. Slots are packed
// in ascending pattern order, so the pattern index (0..2, pattern 1..3) that a
// slot's value belongs to follows from the selection alone.
#include <array>
#include <cstdint>
#include <span>

#include "engine/accumulators.hpp"
#include "engine/slope_bits.hpp"

namespace kelvarin::engine {

enum class BlockKernel : uint8_t { One, OneMmx, Two, Three };

struct ScoredSlot {
  uint8_t slotIndex;     // 0..2: accumulator slot, pattern slot 1..3
  uint8_t patternIndex;  // 0..2: pattern 1..3
  friend constexpr bool operator==(ScoredSlot, ScoredSlot) = default;
};

struct BlockDispatch {
  BlockKernel kernel;
  uint8_t scoredCount;
  std::array<ScoredSlot, 3> scored;  // the first scoredCount, in scoring order

  constexpr std::span<const ScoredSlot> scoredSlots() const { return {scored.data(), scoredCount}; }
};

// Selection bits 0..2 = patterns 1..3. The single-pattern selections are
// tested first, then the pairs; every other value (all three, or anything the
// menu cannot produce) runs the three-pattern kernel on slots 1..3. Without
// MMX the selection has already been reduced to one pattern, and only then
// does mmxPresent matter.
constexpr BlockDispatch blockDispatch(uint8_t selection, bool mmxPresent) {
  const BlockKernel one = mmxPresent ? BlockKernel::OneMmx : BlockKernel::One;
  switch (selection) {
    case 1:
      return {one, 1, {{{0, 0}}}};
    case 2:
      return {one, 1, {{{0, 1}}}};
    case 4:
      return {one, 1, {{{0, 2}}}};
    case 3:
      return {BlockKernel::Two, 2, {{{0, 0}, {1, 1}}}};
    case 5:
      return {BlockKernel::Two, 2, {{{0, 0}, {1, 2}}}};
    case 6:
      return {BlockKernel::Two, 2, {{{0, 1}, {1, 2}}}};
    default:
      return {BlockKernel::Three, 3, {{{0, 0}, {1, 1}, {2, 2}}}};
  }
}

// Runs the chosen kernel over the live areas and the pattern slots.
void runBlockKernel(BlockKernel kernel, SlopeBitAreas& areas, const ZeroBitTable& zeroBitTable,
                    SimilarityAccumulators& accumulators);

}  // namespace kelvarin::engine
