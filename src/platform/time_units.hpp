#pragma once
// Machine time is counted in cycles of the timer chip's input clock
// (1,193,182 Hz); the BIOS clock tick is 65,536 of them (about 18.2 Hz).
#include <chrono>
#include <cstdint>
#include <limits>
#include <ratio>

namespace kelvarin::platform {

inline constexpr uint64_t TIMER_HZ = 1'193'182;
inline constexpr uint64_t UNITS_PER_TICK = 65'536;
inline constexpr uint64_t UNITS_PER_DAY = 86'400ULL * TIMER_HZ;
// The BIOS counter starts again at 0 when it reaches 0x1800B0 ticks.
inline constexpr uint32_t TICKS_PER_DAY = 0x1800B0;
inline constexpr uint64_t NEVER = std::numeric_limits<uint64_t>::max();

// A span of machine time in those cycles; a time on the machine's clock is
// the span since its start.
using MachineDuration = std::chrono::duration<uint64_t, std::ratio<1, TIMER_HZ>>;
// The nearest span of machine time to a span in other units.
template <typename Rep, typename Period>
constexpr MachineDuration machineDuration(std::chrono::duration<Rep, Period> span) {
  return std::chrono::round<MachineDuration>(span);
}

constexpr uint64_t unitsFromSeconds(double seconds) {
  return static_cast<uint64_t>(seconds * static_cast<double>(TIMER_HZ) + 0.5);
}
constexpr uint64_t unitsFromMicroseconds(uint64_t us) {
  return us * TIMER_HZ / 1'000'000;
}
constexpr uint64_t nanosecondsFromUnits(uint64_t units) {
  return static_cast<uint64_t>(static_cast<unsigned __int128>(units) * 1'000'000'000 / TIMER_HZ);
}

}  // namespace kelvarin::platform
