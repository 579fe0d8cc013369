#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <type_traits>

namespace kelvarin::engine {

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

// Where each served slot's agreement count peaks in a run: the offset k (1..18,432)
// of the window with the largest count, the smallest such k when several windows share
// the maximum (the earliest start in the live stream). The counts are integers, so the
// offset is exact and the same for every kernel implementation. The fast kernels give
// it beside the accumulators, which keep the program's layout.
struct PeakOffsets {
  std::array<uint16_t, 3> offsets;
};

static_assert(std::is_standard_layout_v<SimilarityAccumulators> &&
              std::is_trivially_copyable_v<SimilarityAccumulators>);
static_assert(sizeof(SlotAccumulators) == 8);
static_assert(offsetof(SimilarityAccumulators, kernelCountdown) == 24);

}  // namespace kelvarin::engine
