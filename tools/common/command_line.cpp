/*
 * Supplies the options, the message form and the outermost error handling that the tools share.
 * The option functions bind the caller's variables to the CLI11 app, so those variables must live
 * until parsing is over. runTool wraps a tool's whole body and sends what it catches out through
 * tellUser.
 */
#include "common/command_line.hpp"

#include <iostream>
#include <string>

#include "base/printable_text.hpp"
#include "base/threshold.hpp"

namespace kelvarin::tools {

void addPatternOptions(CLI::App& app, std::vector<std::string>& names,
                       std::vector<std::string>& thresholdSettings) {
  // One value for each --name: an option bound to a vector would otherwise go on taking words, and
  // in "--name door rec.wav" the recording would become a second name.
  app.add_option("--name", names,
                 "a name for the next pattern, in order: printable UTF-8 text (default: the "
                 "pattern file's stem, with \\xNN for control characters and bytes that are not "
                 "UTF-8)")
      ->option_text("NAME")
      ->allow_extra_args(false);
  app.add_option("--threshold", thresholdSettings,
                 "values at or above it are coincidences (0-" + std::to_string(MAX_THRESHOLD) +
                     ", default " + std::to_string(DEFAULT_THRESHOLD) +
                     "); NAME=N sets it for one pattern")
      ->option_text("N|NAME=N")
      ->allow_extra_args(false);
}

void addQuietOption(CLI::App& app, bool& quiet) {
  app.add_flag("-q,--quiet", quiet,
               "write nothing on standard output, only the exit status tells (trouble is "
               "still told on standard error)");
}

void tellUser(std::string_view toolName, const std::string& message) {
  // Only the message is escaped; the tool's name goes out as it is.
  std::cerr << toolName << ": " << base::printableText(message) << "\n";
}

int runTool(const char* toolName, int (*body)(int, char**), int argc, char** argv) {
  try {
    return body(argc, argv);
  } catch (const std::exception& error) {
    tellUser(toolName, error.what());
    return EXIT_TROUBLE;
  }
}

}  // namespace kelvarin::tools
