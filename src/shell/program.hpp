#pragma once

namespace kelvarin {

// The whole program on the bound machine: places a fresh record (with the
// voice clip), runs the start-up and then the main menu, going on at whichever
// re-entry point an action ends at. Leaves only by DOS terminate
// (platform::ProgramExit, return code 1) or when the host stops the machine.
void runProgram();

}  // namespace kelvarin
