#pragma once
// Timing of the foreground's work for one block, shown as a percentage of the
// speed a comparison needs (100 = the work takes as long as a 3-second block).
#include <cstdint>

namespace kelvarin {

// Notes the start of the timed work: blockStartTicks (the low 16 bits of the
// BIOS tick count) and, beside it, blockStartFineTime on the machine's finer
// monotonic count, which the measure actually uses. Reading the BIOS count is
// a polling service and may serve interrupts, so this belongs before the work.
void noteBlockStart();

// 5450 divided by the ticks elapsed since noteBlockStart, from the finer
// count: a span shorter than a tick still gets a value, and midnight does not
// make it jump. Capped at 9999, also for no measurable time at all.
uint16_t performancePercent();

}  // namespace kelvarin
