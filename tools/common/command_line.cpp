#include "common/command_line.hpp"

#include <iostream>

#include "command_line/conventions.hpp"
#include "host/text/printable_text.hpp"

namespace kelvarin::tools {

std::optional<int> parseCommandLine(CLI::App& app, int argc, char** argv) {
  command_line::addVersionFlag(app);
  try {
    app.parse(argc, argv);
  } catch (const CLI::Success& done) {
    app.exit(done);
    return EXIT_FOUND;
  } catch (const CLI::ParseError& error) {
    std::cerr << app.get_name() << ": " << host::printableText(error.what()) << "\n"
              << "Run with --help for more information.\n";
    return EXIT_TROUBLE;
  }
  return std::nullopt;
}

int runTool(const char* toolName, int (*body)(int, char**), int argc, char** argv) {
  try {
    return body(argc, argv);
  } catch (const std::exception& error) {
    std::cerr << toolName << ": " << host::printableText(error.what()) << "\n";
    return EXIT_TROUBLE;
  }
}

}  // namespace kelvarin::tools
