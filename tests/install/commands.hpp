#pragma once
// Kelvarin's commands, as the install tests meet them: each is built, has
// --version and --help, a manual page and completions, and is installed.
#include <filesystem>
#include <string>
#include <vector>

#include "support/process.hpp"

namespace kelvarin::testing {

struct Command {
  const char* name;
  const char* inBuild;  // its folder below the build folder
};

inline const std::vector<Command> COMMANDS = {
    {"kelvarin", "src"},
    {"kelvarin-scan", "tools/scan"},
    {"kelvarin-pattern", "tools/pattern"},
    {"kelvarin-listen", "tools/listen"},
#ifdef KELVARIN_PYTHON_SITE
    {"kelvarin-archive", "python"},  // with the module's build beside it
#endif
};

inline std::filesystem::path buildDirectory() {
  return kelvarinExecutable().parent_path().parent_path();
}

inline std::filesystem::path builtExecutable(const Command& command) {
  return buildDirectory() / command.inBuild / command.name;
}

}  // namespace kelvarin::testing
