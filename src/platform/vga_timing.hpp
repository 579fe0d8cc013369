#pragma once
// The raster of the VGA's 640 x 480 timing (25.175 MHz dot clock, 800 dots
// by 525 lines, about 59.94 frames a second), which the input status register
// follows. Text mode 3 runs at 70 Hz on a real card; the program only waits
// for the retrace in mode 12h, so one raster serves both.
#include <cstdint>

#include "platform/time_units.hpp"

namespace kelvarin::platform {

struct VgaRaster {
  static constexpr uint64_t DOT_CLOCK_HZ = 25'175'000;
  static constexpr uint32_t DOTS_PER_LINE = 800;
  static constexpr uint32_t VISIBLE_DOTS = 640;
  static constexpr uint32_t LINES_PER_FRAME = 525;
  static constexpr uint32_t VISIBLE_LINES = 480;
  // After 480 visible lines and a front porch of 10 come the 2 lines of the
  // vertical sync pulse, which is what input status bit 3 shows.
  static constexpr uint32_t RETRACE_FIRST_LINE = 490;
  static constexpr uint32_t RETRACE_LINES = 2;
  static constexpr uint64_t DOTS_PER_FRAME = uint64_t{DOTS_PER_LINE} * LINES_PER_FRAME;
};

// Input status register 1 (port 0x3DA): bit 3 vertical retrace, bit 0 set
// whenever the display is not drawing (horizontal or vertical blanking).
inline constexpr uint8_t STATUS_DISPLAY_INACTIVE = 0x01;
inline constexpr uint8_t STATUS_VERTICAL_RETRACE = 0x08;

// The first machine time at or after `machineUnits` at which a vertical
// retrace begins.
constexpr uint64_t nextRetraceStart(uint64_t machineUnits) {
  using U = unsigned __int128;
  const U dots = U{machineUnits} * VgaRaster::DOT_CLOCK_HZ / TIMER_HZ;
  const U frameStart = dots - dots % VgaRaster::DOTS_PER_FRAME;
  U retrace = frameStart + U{VgaRaster::RETRACE_FIRST_LINE} * VgaRaster::DOTS_PER_LINE;
  // Machine units round down to dots, so the unit found must map to a dot at
  // or after the pulse's first.
  for (;;) {
    const U units = (retrace * TIMER_HZ + VgaRaster::DOT_CLOCK_HZ - 1) / VgaRaster::DOT_CLOCK_HZ;
    if (units >= machineUnits) return static_cast<uint64_t>(units);
    retrace += VgaRaster::DOTS_PER_FRAME;
  }
}

constexpr uint8_t inputStatusAt(uint64_t machineUnits) {
  const auto dots = static_cast<uint64_t>(static_cast<unsigned __int128>(machineUnits) *
                                          VgaRaster::DOT_CLOCK_HZ / TIMER_HZ);
  const uint64_t inFrame = dots % VgaRaster::DOTS_PER_FRAME;
  const auto line = static_cast<uint32_t>(inFrame / VgaRaster::DOTS_PER_LINE);
  const auto dot = static_cast<uint32_t>(inFrame % VgaRaster::DOTS_PER_LINE);
  uint8_t status = 0;
  if (line >= VgaRaster::VISIBLE_LINES || dot >= VgaRaster::VISIBLE_DOTS)
    status |= STATUS_DISPLAY_INACTIVE;
  if (line >= VgaRaster::RETRACE_FIRST_LINE &&
      line < VgaRaster::RETRACE_FIRST_LINE + VgaRaster::RETRACE_LINES)
    status |= STATUS_VERTICAL_RETRACE;
  return status;
}

}  // namespace kelvarin::platform
