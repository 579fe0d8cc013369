#pragma once

// Exit statuses and command-line conventions of the companion tools, as grep's:
// 0 done and something found (or written), 1 done and nothing found, 2 trouble (bad
// usage, unreadable input, a refused pattern, a file that cannot be written).

#include <CLI/CLI.hpp>

#include "command_line/conventions.hpp"

#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace kelvarin::tools {

inline constexpr int EXIT_FOUND = 0;
inline constexpr int EXIT_NOT_FOUND = 1;
inline constexpr int EXIT_TROUBLE = 2;

// A failure the user can mend; what() is one line for standard error.
class ToolError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Parses the command line, with --version added: nothing when the tool should go on,
// otherwise the exit status, EXIT_FOUND after --help or --version, EXIT_TROUBLE after a
// mistake (the conventions of every executable, see command_line/conventions.hpp).
using command_line::parseCommandLine;
static_assert(command_line::EXIT_HELP_GIVEN == EXIT_FOUND);
static_assert(command_line::EXIT_BAD_COMMAND_LINE == EXIT_TROUBLE);

// The options that name patterns and set their thresholds, as every tool takes them:
// --name NAME for the next pattern in order, --threshold N or NAME=N (see
// patternThresholds in pattern_loading.hpp).
void addPatternOptions(CLI::App& app, std::vector<std::string>& names,
                       std::vector<std::string>& thresholdSettings);

// -q/--quiet as grep's: nothing on standard output and no progress, the exit status
// only (trouble is still told on standard error).
void addQuietOption(CLI::App& app, bool& quiet);

// One line on standard error, "TOOL: message", the message made printable.
void tellUser(std::string_view toolName, const std::string& message);

// Runs body, turning a ToolError or any other exception into its message on standard
// error ("TOOL: message") and exit status 2.
int runTool(const char* toolName, int (*body)(int, char**), int argc, char** argv);

}  // namespace kelvarin::tools
