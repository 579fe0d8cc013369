#pragma once

#include <cstdint>

#include "platform/time_units.hpp"

namespace kelvarin {

// A block lasts about 54.6 BIOS ticks; 100 % stands for 54.5 ticks of work.
inline constexpr uint64_t PERFORMANCE_TICKS_x100 = 5450;
// The machine's fine time counts 65,536 units a BIOS tick.
inline constexpr uint64_t FINE_UNITS_PER_TICK = platform::UNITS_PER_TICK;
inline constexpr uint16_t PERFORMANCE_CAP = 9999;

// 5450 divided by the elapsed time in ticks, measured in 1/65,536 tick so that a
// span shorter than one tick still has a value; cut towards zero, at most 9999
// (also for no measurable time at all).
constexpr uint16_t performancePercent(uint64_t elapsedFineUnits) {
  if (elapsedFineUnits == 0) return PERFORMANCE_CAP;
  const uint64_t percent = PERFORMANCE_TICKS_x100 * FINE_UNITS_PER_TICK / elapsedFineUnits;
  return static_cast<uint16_t>(percent > PERFORMANCE_CAP ? PERFORMANCE_CAP : percent);
}

}  // namespace kelvarin
