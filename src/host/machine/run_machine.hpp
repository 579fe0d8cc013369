#pragma once
// Builds the emulated PC from the machine's command line, attaches the
// front-end, the key script and the screen dump, runs the program on it and
// turns the way it ended into the process's exit status.
#include <functional>

#include "host/machine/machine_config.hpp"

namespace kelvarin::host {

// Exit statuses besides the program's own return code.
inline constexpr int EXIT_MACHINE_QUIT = 0;  // key script over, quit chord, window closed
inline constexpr int EXIT_BAD_USAGE = 2;     // command line, key script or terminal unusable
inline constexpr int EXIT_MACHINE_FAILURE = 70;
inline constexpr int EXIT_SIGNAL_BASE = 128;  // + the number of the stop signal

// Runs `program` on a machine set up as `config` says. Messages go to
// standard error once the terminal has been given back.
int runMachine(const MachineConfig& config, const std::function<void()>& program);

}  // namespace kelvarin::host
