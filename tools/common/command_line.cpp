#include "common/command_line.hpp"

#include <iostream>

#include "host/text/printable_text.hpp"

namespace kelvarin::tools {

int runTool(const char* toolName, int (*body)(int, char**), int argc, char** argv) {
  try {
    return body(argc, argv);
  } catch (const std::exception& error) {
    std::cerr << toolName << ": " << host::printableText(error.what()) << "\n";
    return EXIT_TROUBLE;
  }
}

}  // namespace kelvarin::tools
