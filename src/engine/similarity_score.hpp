#pragma once

#include <cstdint>

#include "engine/accumulators.hpp"

namespace kelvarin::engine {

// The spread between the best and the worst agreement count relative to the mean of
// the other 18,430 counts, as the percentage the user sees. Returns 0 when that sum
// is too small for a meaningful ratio (below 8, only for a live stream that is the
// exact complement of the pattern almost everywhere).
uint16_t similarityPercent(const SlotAccumulators& slot);

}  // namespace kelvarin::engine
