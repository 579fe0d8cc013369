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
  const char* package;  // the Debian package it comes in
};

inline const std::vector<Command> COMMANDS = {
    {"kelvarin", "src", "kelvarin"},
    {"kelvarin-scan", "tools/scan", "kelvarin"},
    {"kelvarin-pattern", "tools/pattern", "kelvarin"},
    {"kelvarin-listen", "tools/listen", "kelvarin"},
#ifdef KELVARIN_PYTHON_SITE
    {"kelvarin-archive", "python", "python3-kelvarin"},  // with the module's build beside it
#endif
};

// The Debian packages, as the build splits them.
inline const std::vector<std::string> PACKAGES = {
    "kelvarin",
#ifdef KELVARIN_PYTHON_SITE
    "python3-kelvarin",
#endif
};

inline std::filesystem::path buildDirectory() {
  return kelvarinExecutable().parent_path().parent_path();
}

inline std::filesystem::path builtExecutable(const Command& command) {
  return buildDirectory() / command.inBuild / command.name;
}

}  // namespace kelvarin::testing
