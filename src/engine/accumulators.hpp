#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <type_traits>

namespace kelvarin {

// What a kernel run keeps of the 18,432 agreement counts of one pattern slot.
// The sum is at most 18,432 x 18,432 = 339,738,624 and never wraps in 32 bits.
struct SlotAccumulators {
  uint32_t agreementSum;
  uint16_t agreementMin;
  uint16_t agreementMax;
};

struct SimilarityAccumulators {
  std::array<SlotAccumulators, 3> slots;
  // Offsets still to do in a three-pattern run; nothing else reads it.
  uint16_t kernelCountdown;
};

static_assert(std::is_standard_layout_v<SimilarityAccumulators> &&
              std::is_trivially_copyable_v<SimilarityAccumulators>);
static_assert(sizeof(SlotAccumulators) == 8);
static_assert(offsetof(SimilarityAccumulators, kernelCountdown) == 24);

}  // namespace kelvarin
