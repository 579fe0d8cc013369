#pragma once
// What the command lines of all of Kelvarin's executables share: --version,
// and options that take one word of a few, refused in words a person reads
// ("--frontend: 'bogus' is not terminal, window or headless").
#include <CLI/CLI.hpp>

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

namespace kelvarin::command_line {

// --version: prints build_info::versionText for the app's name on standard
// output; CLI11 then ends the parse as it does for --help (exit status 0).
void addVersionFlag(CLI::App& app);

// The exit status after a command line that is not to be run.
inline constexpr int EXIT_HELP_GIVEN = 0;  // --help, --version
inline constexpr int EXIT_BAD_COMMAND_LINE = 2;

// Parses the command line, with --version added. Returns nothing when the
// program should go on; otherwise its exit status: EXIT_HELP_GIVEN after
// --help or --version (printed on standard output), EXIT_BAD_COMMAND_LINE
// after a mistake, whose message goes to standard error as "NAME: ...", the
// user's text in it made printable, with a pointer to --help.
std::optional<int> parseCommandLine(CLI::App& app, int argc, char** argv);

// "terminal, window or headless"; with lastJoin "and": "Line-In and CD".
std::string spokenList(const std::vector<std::string>& words, std::string_view lastJoin = "or");
// "terminal|window|headless", for an option's text in --help.
std::string alternatives(const std::vector<std::string>& words);

// An option whose value is one of `words`, in any case; the value is then
// written as it stands in `words`.
CLI::Validator oneOf(std::vector<std::string> words);

// Options that take a number: anything else is refused as "'soon' is not a
// number", "'1e20' is not a number from 0.1 to 86400", "'1e300' is not a number
// of 0 or from 0.01 to 86400" or "'many' is not a whole number from 1 to 1024".
CLI::Validator aNumber();
CLI::Validator aNumberIn(double lowest, double highest);
CLI::Validator zeroOrANumberIn(double lowest, double highest);
CLI::Validator wholeNumberIn(long long lowest, long long highest);

// An option whose value `parse` accepts: for any other, parse throws
// std::invalid_argument, and its message is the refusal.
CLI::Validator acceptedBy(std::function<void(const std::string&)> parse);

template <typename Value>
std::vector<std::string> wordsOf(const std::vector<std::pair<std::string, Value>>& table) {
  std::vector<std::string> words;
  for (const auto& entry : table) words.push_back(entry.first);
  return words;
}

// An option of an enum type whose value is one of the words of `table`, in
// any case, and stands for the value beside it.
template <typename Value>
CLI::Validator choiceOf(const std::vector<std::pair<std::string, Value>>& table) {
  static_assert(std::is_enum_v<Value>);
  const CLI::Validator known = oneOf(wordsOf(table));
  return CLI::Validator(
      [known, table](std::string& text) {
        std::string refusal = known(text);
        if (!refusal.empty()) return refusal;
        for (const auto& [word, value] : table) {
          // The option reads an enum from the number that stands for it.
          if (word == text)
            text = std::to_string(static_cast<std::underlying_type_t<Value>>(value));
        }
        return std::string();
      },
      "");
}

}  // namespace kelvarin::command_line
