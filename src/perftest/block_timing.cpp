/*
 * Stamps the start of a block's work in shared state, so that a later percentage call can subtract
 * it from the current fine time.
 */
#include "perftest/block_timing.hpp"

#include "core/shared_state.hpp"
#include "perftest/performance_measure.hpp"
#include "platform/services.hpp"

namespace kelvarin {

void noteBlockStart() {
  SharedState& s = state();
  s.blockStartTicks = static_cast<uint16_t>(platform::biosTickCount());
  s.blockStartFineTime = platform::fineTime();
}

uint16_t performancePercent() {
  return performancePercent((platform::fineTime() - state().blockStartFineTime).count());
}

}  // namespace kelvarin
