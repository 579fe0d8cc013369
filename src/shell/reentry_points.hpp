#pragma once
// Every action of the program ends at one of these points. None of them
// returns: each abandons whatever the action was doing, also from inside an
// interrupt handler.

namespace kelvarin {

// Stack back to the entry position, DSP reset, input programmed, menu redrawn.
[[noreturn]] void restartPoint();
// Text mode 3, then the restart point.
[[noreturn]] void restartInTextMode();
// The main menu's key loop, without redrawing.
[[noreturn]] void menuKeyLoop();
// Mixer and card vector given back; the process ends with return code 1.
[[noreturn]] void exitProgram();

}  // namespace kelvarin
