/*
 * Sorts a command line's words into patterns and inputs. addPatternArguments has CLI11 fill a
 * PatternArguments, and patternsAndInputs then splits it by form: any -p makes all positionals
 * inputs, otherwise the last words are the inputs. The checks on counts and standard input come
 * before the one that decodes files. A refusal for length rebuilds the command line in the -p
 * form, quoted by shellWord so that it can be pasted.
 */
#include "common/pattern_arguments.hpp"

#include <algorithm>
#include <cctype>
#include <optional>
#include <string_view>

#include "base/threshold.hpp"
#include "common/command_line.hpp"
#include "detect/detector.hpp"
#include "detect/stream_position.hpp"
#include "host/audio/audio_file.hpp"
#include "host/audio/sound_input.hpp"

namespace kelvarin::tools {

namespace {

std::string plural(size_t count, const std::string& word) {
  return std::to_string(count) + " " + word + (count == 1 ? "" : "s");
}

// How long a file of the older form's patterns is, when it is too long for one.
std::optional<std::string> tooLongForAPattern(const std::string& file) {
  // One sample past the limit is enough to tell a longer file from one of exactly 10 s, without
  // decoding a whole recording.
  const size_t read = loadAudioFile(file, LONGEST_UNMARKED_PATTERN_SAMPLES + 1).size();
  if (read <= LONGEST_UNMARKED_PATTERN_SAMPLES) return std::nullopt;
  // The header's length is quoted only if it too is over the limit; with none, or one that
  // contradicts the decoded samples, the message claims no more than "longer than 10 s".
  const std::optional<uint64_t> announced = SoundInput(file).expectedSamples();
  return announced && *announced > LONGEST_UNMARKED_PATTERN_SAMPLES
             ? detect::clockText(static_cast<int64_t>(*announced)) + " long"
             : "longer than 10 s";
}

// The same command line's patterns and inputs in the -p form.
std::string markedForm(const InputRule& rule, const std::vector<std::string>& patterns,
                       const std::vector<std::string>& inputs) {
  std::string line = rule.toolName;
  for (const std::string& pattern : patterns) line += " -p " + shellWord(pattern);
  // With no pattern known, as when the very first file is too long, a placeholder shows where one
  // belongs.
  if (patterns.empty()) line += " -p PATTERN";
  for (const std::string& input : inputs) line += " " + shellWord(input);
  return line;
}

}  // namespace

void addPatternArguments(CLI::App& app, PatternArguments& arguments,
                         const std::string& positionalName, const std::string& positionalHelp) {
  // The empty type name keeps CLI11 from printing its own type word beside the positional in
  // --help.
  app.add_option(positionalName, arguments.positionals, positionalHelp)->type_name("");
  app.add_option("-p,--pattern", arguments.marked,
                 "a pattern: the program's pattern file or any sound file (its first 3 s); "
                 "give one -p per pattern, 1 to " +
                     std::to_string(detect::MAX_PATTERNS))
      ->option_text("FILE")
      ->allow_extra_args(false);
  addPatternOptions(app, arguments.names, arguments.thresholdSettings);
}

PatternsAndInputs patternsAndInputs(const PatternArguments& arguments, const InputRule& rule) {
  PatternsAndInputs split;
  const std::vector<std::string>& words = arguments.positionals;
  if (!arguments.marked.empty()) {
    split.patterns = arguments.marked;
    split.inputs = words;
    if (split.inputs.size() < rule.leastInputs || split.inputs.size() > rule.mostInputs) {
      // Equal bounds ask for the exact number, as in "1 recording". Without an upper bound only
      // too few can fail, hence "at least".
      const std::string wanted =
          rule.mostInputs == rule.leastInputs ? plural(rule.leastInputs, rule.inputWord)
          : rule.mostInputs == SIZE_MAX ? "at least " + plural(rule.leastInputs, rule.inputWord)
                                        : "at most " + plural(rule.mostInputs, rule.inputWord);
      throw ToolError("with -p, the words that are not options are the " + rule.inputWord +
                      "s: give " + wanted + ", not " + std::to_string(split.inputs.size()) +
                      " (see --help)");
    }
  } else {
    // At least one pattern must remain once the inputs are taken off the end: with one input, two
    // words are the minimum. This also keeps the subtraction below inside the vector.
    if (words.size() < rule.unmarkedFormInputs + 1) {
      throw ToolError(rule.unmarkedFormInputs == 0
                          ? "give the patterns, each with -p PATTERN (see --help)"
                          : "give the patterns, each with -p PATTERN, and then the " +
                                rule.inputWord + "s (or, without -p, one to 64 patterns and " +
                                "then the " + rule.inputWord + "; see --help)");
    }
    // With one input, the words a b c give the patterns a and b and the input c.
    const auto firstInput = words.end() - static_cast<std::ptrdiff_t>(rule.unmarkedFormInputs);
    split.patterns.assign(words.begin(), firstInput);
    split.inputs.assign(firstInput, words.end());
  }
  // Holds for both forms. The lower bound needs no check here, as each branch above leaves at
  // least one pattern.
  if (split.patterns.size() > detect::MAX_PATTERNS) {
    throw ToolError("at most " + std::to_string(detect::MAX_PATTERNS) +
                    " patterns can be compared, " + std::to_string(split.patterns.size()) +
                    " were given");
  }
  // Must come before the length check, which would load "-" as a file.
  if (std::find(split.patterns.begin(), split.patterns.end(), STANDARD_INPUT) !=
      split.patterns.end()) {
    throw ToolError("only the " + rule.inputWord +
                    " can come from standard input (-), not a pattern");
  }
  // A pattern marked with -p may be of any length, since the user has said what it is. Only the
  // older form has to guess, and it decodes each file to do so.
  if (arguments.marked.empty()) {
    for (size_t p = 0; p < split.patterns.size(); ++p) {
      const std::optional<std::string> length = tooLongForAPattern(split.patterns[p]);
      if (!length) continue;
      // The files before it are the patterns meant; it and the rest are inputs.
      const auto cut = split.patterns.begin() + static_cast<std::ptrdiff_t>(p);
      // For "a.wav long.wav rec.wav" with long.wav too long, the suggestion reads "-p a.wav
      // long.wav rec.wav".
      std::vector<std::string> meant(split.patterns.begin(), cut);
      std::vector<std::string> inputs(cut, split.patterns.end());
      inputs.insert(inputs.end(), split.inputs.begin(), split.inputs.end());
      const std::string unmarked = rule.unmarkedFormInputs == 0
                                       ? "every file named is a pattern"
                                       : "the files before the " + rule.inputWord + " are patterns";
      throw ToolError("'" + split.patterns[p] + "' is " + *length +
                      ", too long for a pattern (without -p, " + unmarked +
                      ", each at most 10 s): give each pattern with -p, as in " +
                      markedForm(rule, meant, inputs));
    }
  }
  return split;
}

std::string shellWord(const std::string& word) {
  // An empty word is quoted too, or the shell would drop it. The cast is needed because isalnum is
  // undefined for negative char values, which UTF-8 bytes can be.
  const bool plain = !word.empty() && std::all_of(word.begin(), word.end(), [](char c) {
    return std::isalnum(static_cast<unsigned char>(c)) ||
           std::string_view("_./:=+,@%-").find(c) != std::string_view::npos;
  });
  if (plain) return word;
  std::string quoted = "'";
  // Nothing can be escaped inside single quotes, so a quote closes them, adds an escaped one and
  // opens them again: it's becomes 'it'\''s'.
  for (const char c : word) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return quoted + "'";
}

}  // namespace kelvarin::tools
