#pragma once
#include <cstdint>

namespace kelvarin {

// The whole program on the bound machine: places a fresh record (with the
// voice clip), runs the start-up and then the main menu, going on at whichever
// re-entry point an action ends at. Leaves only by DOS terminate
// (platform::ProgramExit, return code 1) or when the host stops the machine.
void runProgram();

// Every way out of the program ends with this return code.
inline constexpr uint8_t PROGRAM_RETURN_CODE = 1;

// EXIT: mixer and card vector given back; the process ends with
// PROGRAM_RETURN_CODE.
[[noreturn]] void exitProgram();

}  // namespace kelvarin
