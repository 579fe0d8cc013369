#pragma once

// Patterns and inputs on a tool's command line, the same way in every tool:
//
//   TOOL -p PATTERN [-p PATTERN]... [INPUT]...   the patterns by -p, inputs positional
//   TOOL PATTERN... [INPUT]                      the older form: the patterns first
//
// with --name NAME for the next pattern in order and --threshold N or NAME=N. In the
// older form a "pattern" longer than a pattern can sensibly be is taken for what it
// more likely is, an input, and refused with the -p form that says what was meant.

#include <CLI/CLI.hpp>

#include <cstddef>
#include <string>
#include <vector>

#include "base/constants.hpp"

namespace kelvarin::tools {

// In the older form, a file longer than this (10 s) is no pattern (a pattern is the
// first 3 s of its file; a file this long is a recording).
inline constexpr size_t LONGEST_UNMARKED_PATTERN_SAMPLES = 10 * SAMPLE_RATE;

struct PatternArguments {
  std::vector<std::string> marked;       // -p/--pattern, in order
  std::vector<std::string> positionals;  // the tool's positional words
  std::vector<std::string> names;        // --name
  std::vector<std::string> thresholdSettings;
};

// Adds -p/--pattern, --name and --threshold, and the positionals, named for --help
// `positionalName` ("RECORDING") and described as `positionalHelp`.
void addPatternArguments(CLI::App& app, PatternArguments& arguments,
                         const std::string& positionalName, const std::string& positionalHelp);

// How a tool takes its inputs.
struct InputRule {
  std::string toolName;    // for the -p form shown in a refusal
  std::string inputWord;   // "recording", "input"
  size_t leastInputs = 1;  // positional inputs in the -p form
  size_t mostInputs = SIZE_MAX;
  size_t unmarkedFormInputs = 1;  // inputs after the patterns in the older form
};

struct PatternsAndInputs {
  std::vector<std::string> patterns;
  std::vector<std::string> inputs;
};

// Which words are patterns and which are inputs. Throws ToolError for a wrong count of
// either (1 to 64 patterns), a pattern from standard input and, in the older form, a pattern file
// longer than LONGEST_UNMARKED_PATTERN_SAMPLES (naming its length and the -p form of the same
// command line); AudioFileError for a file of the older form that is not sound.
PatternsAndInputs patternsAndInputs(const PatternArguments& arguments, const InputRule& rule);

// A word as a POSIX shell reads it back: as it is when it holds nothing the shell
// treats specially, otherwise in single quotes.
std::string shellWord(const std::string& word);

}  // namespace kelvarin::tools
