/*
 * Parses command lines and builds the CLI11 validators that check option values. Each validator
 * returns an empty string to accept a value and a refusal text otherwise, which CLI11 turns into a
 * parse error. parseCommandLine catches that error, prints it and hands back an exit status. The
 * number validators share readsAs, and the two for ranges of doubles are both built by
 * aNumberThat.
 */
#include "command_line/conventions.hpp"

#include <algorithm>
#include <array>
#include <cctype>
#include <charconv>
#include <cmath>
#include <iostream>

#include "base/printable_text.hpp"
#include "build_info/build_info.hpp"

namespace kelvarin::command_line {

namespace {

// The characters are taken as unsigned char because std::tolower is undefined for negative values
// other than EOF.
bool sameIgnoringCase(std::string_view a, std::string_view b) {
  return std::ranges::equal(
      a, b, [](unsigned char x, unsigned char y) { return std::tolower(x) == std::tolower(y); });
}

// The whole of `text` read as a number.
template <typename Number>
bool readsAs(const std::string& text, Number& value) {
  const char* end = text.data() + text.size();
  const auto [stop, error] = std::from_chars(text.data(), end, value);
  // Both tests are needed: "12x" reads as 12 without an error but stops before the x. An empty
  // text and a number too large for the type give an error.
  return error == std::errc() && stop == end;
}

}  // namespace

void addVersionFlag(CLI::App& app) {
  app.set_version_flag("--version", build_info::versionText(app.get_name()),
                       "print the version and exit");
}

std::optional<int> parseCommandLine(CLI::App& app, int argc, char** argv) {
  addVersionFlag(app);
  try {
    app.parse(argc, argv);
  } catch (const CLI::Success& done) {
    app.exit(done);
    return EXIT_HELP_GIVEN;
  } catch (const CLI::ParseError& error) {
    std::cerr << app.get_name() << ": " << base::printableText(error.what()) << "\n"
              << "Run with --help for more information.\n";
    return EXIT_BAD_COMMAND_LINE;
  }
  return std::nullopt;
}

std::string spokenList(const std::vector<std::string>& words, std::string_view lastJoin) {
  std::string text;
  for (size_t i = 0; i < words.size(); ++i) {
    // With three words, the second gets ", " before it and the third " or ": "a, b or c". Two
    // words give "a or b".
    if (i > 0) text += i + 1 == words.size() ? " " + std::string(lastJoin) + " " : ", ";
    text += words[i];
  }
  return text;
}

std::string alternatives(const std::vector<std::string>& words) {
  std::string text;
  for (const std::string& word : words) text += (text.empty() ? "" : "|") + word;
  return text;
}

CLI::Validator aNumber() {
  return CLI::Validator(
      [](std::string& text) {
        double value = 0;
        return readsAs(text, value) ? std::string() : "'" + text + "' is not a number";
      },
      "");
}

namespace {

// A finite number for which `allowed` holds, or the refusal "'TEXT' is not a
// number WHAT".
template <typename Allowed>
CLI::Validator aNumberThat(Allowed allowed, const std::string& what) {
  return CLI::Validator(
      [allowed, what](std::string& text) {
        double value = 0;
        // from_chars also reads "inf" and "nan", which isfinite turns away before the range is
        // asked.
        if (readsAs(text, value) && std::isfinite(value) && allowed(value)) return std::string();
        return "'" + text + "' is not a number " + what;
      },
      "");
}

// "0", "0.5": the shortest text of a limit.
std::string shortest(double value) {
  // The shortest form of a double takes at most 24 characters, so 32 are enough and the error code
  // is not looked at.
  std::array<char, 32> text{};
  const auto end = std::to_chars(text.data(), text.data() + text.size(), value).ptr;
  return std::string(text.data(), end);
}

}  // namespace

CLI::Validator aNumberIn(double lowest, double highest) {
  return aNumberThat(
      [lowest, highest](double value) { return value >= lowest && value <= highest; },
      "from " + shortest(lowest) + " to " + shortest(highest));
}

CLI::Validator zeroOrANumberIn(double lowest, double highest) {
  return aNumberThat(
      [lowest, highest](double value) {
        return value == 0 || (value >= lowest && value <= highest);
      },
      "of 0 or from " + shortest(lowest) + " to " + shortest(highest));
}

CLI::Validator wholeNumberIn(long long lowest, long long highest) {
  return CLI::Validator(
      [lowest, highest](std::string& text) {
        long long value = 0;
        // "1.5" is refused because reading stops at the point, before the end of the text.
        if (readsAs(text, value) && value >= lowest && value <= highest) return std::string();
        return "'" + text + "' is not a whole number from " + std::to_string(lowest) + " to " +
               std::to_string(highest);
      },
      "");
}

CLI::Validator acceptedBy(std::function<void(const std::string&)> parse) {
  return CLI::Validator(
      [parse](std::string& text) {
        try {
          parse(text);
          // Only std::invalid_argument becomes a refusal; another exception leaves the validator.
          return std::string();
        } catch (const std::invalid_argument& e) {
          return std::string(e.what());
        }
      },
      "");
}

CLI::Validator oneOf(std::vector<std::string> words) {
  return CLI::Validator(
      [words](std::string& text) {
        const auto known = std::ranges::find_if(
            words, [&text](const std::string& word) { return sameIgnoringCase(word, text); });
        if (known == words.end()) return "'" + text + "' is not " + spokenList(words);
        // The validator may change the value, so "WINDOW" becomes "window" here; choiceOf relies
        // on this when it compares words exactly.
        text = *known;
        return std::string();
      },
      "");
}

}  // namespace kelvarin::command_line
