// The executable: the machine's command line, then the program on the
// emulated PC.
#include <CLI/CLI.hpp>
#include <string>

#include "command_line/conventions.hpp"
#include "host/machine/machine_config.hpp"
#include "host/machine/run_machine.hpp"
#include "host/machine/test_screen.hpp"
#include "shell/program.hpp"

namespace {

// What the machine runs.
constexpr kelvarin::host::ProgramEntry PROGRAM{&kelvarin::runProgram, ""};

// A bad command line ends as every other usage error of the machine does.
static_assert(kelvarin::command_line::EXIT_BAD_COMMAND_LINE == kelvarin::host::EXIT_BAD_USAGE);

}  // namespace

int main(int argc, char** argv) {
  CLI::App app{
      "Kelvarin on its emulated PC (Sound Blaster 16, VGA, keyboard; DOS files are the files of "
      "the current directory or of --dos-directory). These options set up the machine; the program "
      "reads none.",
      "kelvarin"};
  std::string description = app.get_description();
  if (!PROGRAM.helpNote.empty()) description += "\n" + std::string(PROGRAM.helpNote);
  app.description(description);
  app.footer(kelvarin::host::machineHelpFooter());

  kelvarin::host::MachineConfig config;
  kelvarin::host::addMachineOptions(app, config);
  if (const auto status = kelvarin::command_line::parseCommandLine(app, argc, argv)) return *status;
  const auto entry = config.testScreen ? kelvarin::host::TEST_SCREEN_ENTRY.run : PROGRAM.run;
  return kelvarin::host::runMachine(config, entry);
}
