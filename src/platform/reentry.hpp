#pragma once
// Control transfers that abandon whatever the program was doing. They are
// thrown and unwind to the top-level loop, which is how a return of the stack
// to a saved position is expressed here; RAII cleans up on the way.

namespace kelvarin::platform {

enum class ReentryPoint { RestartPoint, RestartInTextMode, MenuKeyLoop };

struct Reentry {
  ReentryPoint point;
};

// The program ended through DOS terminate.
struct ProgramExit {
  int returnCode;
};

// The host stopped the machine (end of a key script, the quit chord, a closed
// window). Not something the program can see or catch.
struct MachineQuit {};

}  // namespace kelvarin::platform
