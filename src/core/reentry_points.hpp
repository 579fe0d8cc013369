#pragma once
// Every action of the program ends at one of these points (or at
// exitProgram, shell/program.hpp). None of them returns: each abandons
// whatever the action was doing, also from inside an interrupt handler. They
// unwind (platform::Reentry) to the top-level loop of runProgram, which
// stands where the stack was at entry (savedStack) and goes on at the point
// named.
#include "platform/far_pointer.hpp"

namespace kelvarin {

// Stack back to the entry position, DSP reset, input programmed, menu redrawn.
[[noreturn]] void restartPoint();
// Text mode 3, then the restart point.
[[noreturn]] void restartInTextMode();
// The main menu's key loop, without redrawing.
[[noreturn]] void menuKeyLoop();

// The stack position that the start-up records in savedStack: the top of the
// 64 KiB stack segment the program's loader gives it, behind the capture buffer.
inline constexpr platform::FarPointer PROGRAM_STACK_TOP{0xFFFE, 0x3000};

}  // namespace kelvarin
