// The manual pages and the shell completions against the executables' own
// --help: every option documented and completed, and the words each option
// takes offered in bash and in zsh.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <regex>
#include <set>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "commands.hpp"
#include "support/process.hpp"
#include "support/scratch_directory.hpp"

namespace kelvarin::testing {
namespace {

namespace fs = std::filesystem;

// Both paths come from macros that the build defines. The manual pages and completion files are
// read from the source tree, so these tests need the built executables but no installation.
const fs::path SOURCE = KELVARIN_SOURCE_DIR;
const fs::path TOOLS = KELVARIN_TEST_TOOLS;

using Program = Command;
// A reference to the install tests' shared table, so a command added to COMMANDS is taken up by
// the option test below without a change here.
const std::vector<Program>& PROGRAMS = COMMANDS;

// The program of that name in COMMANDS.
const Program& program(const std::string& name) {
  for (const Program& p : PROGRAMS) {
    // One side is a std::string, so this compares the text and not the pointers.
    if (p.name == name) return p;
  }
  // A misspelt name in a case table throws here and fails the test, since there is no entry that
  // the returned reference could stand for.
  throw std::invalid_argument("no command " + name);
}

// A file that cannot be opened gives an empty string rather than an error. zshOptions relies on
// this when it looks for a completion file that a program may not have.
std::string fileText(const fs::path& path) {
  std::ifstream in(path);
  return {std::istreambuf_iterator<char>(in), {}};
}

// The newlines are dropped, and a final one adds no empty line: "a\nb\n" gives "a" and "b", and
// empty text gives nothing.
std::vector<std::string> lines(const std::string& text) {
  std::vector<std::string> result;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) result.push_back(line);
  return result;
}

// `command -v` is built into the shell, hence the sh around it; its status is 0 just when the name
// is found.
bool onPath(const std::string& program) {
  return runProcess({"sh", "-c", "command -v " + program}).status == 0;
}

// PATH with the built executables first, as the completions call them.
std::string pathWithTheBuild() {
  std::string path;
  // Each folder brings its own colon, so the inherited PATH can follow directly. The build's
  // folders come first so that an installed kelvarin of another age is not the one that answers.
  for (const Program& p : PROGRAMS) path += builtExecutable(p).parent_path().string() + ":";
  return path + std::getenv("PATH");
}

// The options, long and short, in the option lines of `program --help`.
std::set<std::string> helpOptions(const Program& program) {
  // Failed expectations here do not stop the function: the caller still gets the options that
  // could be read.
  const ProcessResult help = runProcess({builtExecutable(program).string(), "--help"});
  EXPECT_EQ(help.err, "");
  EXPECT_EQ(help.status, 0);
  std::set<std::string> options;
  // "  --frontend ...", "  -h,--help ..." (CLI11), "  -p FILE, --pattern FILE ..." (argparse).
  const std::regex optionLine("^  (?:(-[a-zA-Z])(?: \\S+)?, ?)?(--[a-z][a-z0-9-]*)");
  for (const std::string& line : lines(help.out)) {
    std::smatch match;
    // The pattern wants exactly two spaces and then a dash, so usage text, headings and further
    // indented description lines drop out here.
    if (!std::regex_search(line, match, optionLine)) continue;
    // "  -h,--help" yields both -h and --help, while "  --frontend" leaves the first group
    // unmatched; without this test an empty string would join the options. An option with a short
    // form alone is not collected, as the long form is required.
    if (match[1].matched) options.insert(match[1]);
    options.insert(match[2]);
  }
  return options;
}

// Every match of `pattern`'s first group in `text`.
std::set<std::string> allMatches(const std::string& text, const std::regex& pattern) {
  std::set<std::string> found;
  // A default-constructed iterator marks the end. The iterators point into `text` and `pattern`,
  // so both must outlive the loop; the set removes repeats.
  for (std::sregex_iterator at(text.begin(), text.end(), pattern), end; at != end; ++at) {
    found.insert((*at)[1]);
  }
  return found;
}

// The options that the manual page's OPTIONS section describes: the bold options
// of its item lines (the indented lines below them explain, and may name others).
std::set<std::string> manualOptions(const Program& program) {
  const std::string page =
      fileText(SOURCE / "packaging/man" / (std::string(program.name) + ".1.md"));
  const size_t from = page.find("\n# OPTIONS\n");
  EXPECT_NE(from, std::string::npos) << "no OPTIONS section";
  // Starting one further on keeps the search from finding the OPTIONS heading itself. If no
  // section follows, `to` is npos and substr stops at the end of the page.
  const size_t to = page.find("\n# ", from + 1);
  std::string items;
  for (const std::string& line : lines(page.substr(from, to - from))) {
    // A line that begins with a colon opens the explanation in a Markdown definition list, so it
    // is left out like the indented ones.
    if (!line.empty() && line[0] != ' ' && line[0] != ':') items += line + "\n";
  }
  // The asterisks must enclose the option alone: "**-p**, **--pattern**" gives both names, but
  // bold text that also holds an argument gives none.
  return allMatches(items, std::regex(R"(\*\*(--?[a-zA-Z][a-zA-Z0-9-]*)\*\*)"));
}

// The options that zsh completes for `program`: a file of its own (#compdef NAME
// alone, as _kelvarin-archive), or its case in _kelvarin with the options all of them
// share. Each is named in an option line followed by its description ('--find[...]') or
// within braces ({-q,--quiet}).
std::set<std::string> zshOptions(const Program& program) {
  const std::string name = program.name;
  const std::string ownFile = fileText(SOURCE / "packaging/completion/zsh" / ("_" + name));
  std::string optionLines;
  // The newline matters for the program kelvarin, whose "own" file is the shared _kelvarin itself:
  // a first line that goes on to name more commands must not count as a file for one.
  if (ownFile.starts_with("#compdef " + name + "\n")) {
    optionLines = ownFile;
  } else {
    const std::string all = fileText(SOURCE / "packaging/completion/zsh/_kelvarin");
    const size_t shared = all.find("common=(");
    // The line break and indent before the name and the ")" after it pin the search to the case
    // label, so "kelvarin" does not stop at "kelvarin-scan". This ties the test to the layout of
    // _kelvarin, as do the ends searched for below.
    const size_t own = all.find("\n  " + name + ")\n");
    EXPECT_NE(own, std::string::npos) << "no case for " << name << " in _kelvarin";
    optionLines = all.substr(shared, all.find(")\n", shared) - shared) +
                  all.substr(own, all.find("\n    ;;", own) - own);
  }
  // The lookahead asks for "[", "," or "}" right after the name without consuming it. So
  // '--find[...]' gives --find and {-q,--quiet} gives both, while an option followed by a space in
  // a description is passed over.
  return allMatches(optionLines, std::regex(R"((--?[a-zA-Z][a-zA-Z0-9-]*)(?=[\[,}]))"));
}

// The words that `option` takes as `program --help` lists them: "--format
// text|csv|jsonl" (CLI11) or "--format {csv,jsonl}" (argparse).
std::vector<std::string> helpWords(const Program& program, const std::string& option) {
  const ProcessResult help = runProcess({builtExecutable(program).string(), "--help"});
  std::smatch match;
  const std::regex listed(option + R"( \{?([a-z0-9]+(?:[|,][a-z0-9]+)+)\}?)");
  // At least two words joined by "|" or "," are needed to match. Otherwise the result is one word
  // that no completion offers, so the comparison fails and its message names the option.
  if (!std::regex_search(help.out, match, listed)) return {"<" + option + " lists no words>"};
  std::vector<std::string> words;
  // For "--format text|csv|jsonl" the group is "text|csv|jsonl"; with the separators turned into
  // spaces, the stream splits it into three words.
  std::istringstream in(std::regex_replace(match[1].str(), std::regex("[|,]"), " "));
  for (std::string word; in >> word;) words.push_back(word);
  return words;
}

// What bash completion offers for the last of `words`.
std::vector<std::string> bashOffers(const Program& program, const std::vector<std::string>& words,
                                    const fs::path& directory = ".") {
  // The driver script gets the completion file, the command's name and then the words typed so
  // far. env gives it the changed PATH without touching that of the test process.
  std::vector<std::string> argv = {
      "env", "PATH=" + pathWithTheBuild(), (TOOLS / "complete.bash").string(),
      (SOURCE / "packaging/completion/bash" / program.name).string(), program.name};
  // The last word is the one being completed; an empty one stands for a cursor after a space,
  // where everything that fits is offered.
  argv.insert(argv.end(), words.begin(), words.end());
  // File names are completed relative to the working directory, so a caller that expects certain
  // files passes its scratch directory.
  const ProcessResult complete = runProcess(argv, directory);
  EXPECT_EQ(complete.status, 0) << complete.err;
  return lines(complete.out);
}

class Completion : public ::testing::Test {
 protected:
  // The zsh test uses this fixture too, so it is also skipped where bash-completion is absent.
  void SetUp() override {
    if (!fs::exists("/usr/share/bash-completion/bash_completion")) {
      GTEST_SKIP() << "bash-completion is not installed";
    }
  }
};

TEST_F(Completion, ManualPagesAndCompletionsNameEveryOptionOfTheHelp) {
  for (const Program& program : PROGRAMS) {
    SCOPED_TRACE(program.name);
    const std::set<std::string> options = helpOptions(program);
    // Guards against a help format that the pattern no longer reads: with no options found, the
    // first loop below would pass without checking anything.
    ASSERT_GE(options.size(), 5u);
    const std::set<std::string> manual = manualOptions(program);
    const std::set<std::string> zsh = zshOptions(program);
    // A lone dash asks for every option. This list is compared in one direction only; the manual
    // and zsh are also searched for options that --help lacks.
    const std::vector<std::string> offered = bashOffers(program, {"-"});
    const std::set<std::string> bash(offered.begin(), offered.end());
    for (const std::string& option : options) {
      EXPECT_TRUE(manual.contains(option)) << option << ": manual";
      // bash-completion's _parse_help offers the long form of an option that has both.
      if (option.starts_with("--")) {
        EXPECT_TRUE(bash.contains(option)) << option << ": bash";
      }
      EXPECT_TRUE(zsh.contains(option)) << option << ": zsh";
    }
    // And nothing that the program no longer has.
    for (const std::string& option : manual) {
      EXPECT_TRUE(options.contains(option)) << option << ": in the manual, not in --help";
    }
    for (const std::string& option : zsh) {
      EXPECT_TRUE(options.contains(option)) << option << ": in zsh, not in --help";
    }
  }
}

TEST_F(Completion, BashOffersTheWordsEachOptionTakes) {
  ScratchDirectory dir;
  // Opening the stream creates the file, and the temporary closes it at the end of the statement.
  // The expected lists are exact, so another file in this directory would change those that offer
  // files.
  std::ofstream(dir / "take.wav") << "";
  fs::create_directory(dir / "folder");  // offered where files are, and alone for a folder
  struct Case {
    Program program;
    std::vector<std::string> words;
    std::vector<std::string> offered;
  };
  // Each case holds the words after the command, the last one possibly unfinished, and the
  // complete set of offers: {"--clock", "v"} must give "virtual" and nothing else.
  const Case cases[] = {
      {program("kelvarin"), {"--frontend", ""}, {"terminal", "window", "headless"}},
      {program("kelvarin"), {"--clock", "v"}, {"virtual"}},
      {program("kelvarin"), {"--sb-irq", ""}, {"2", "5", "7", "10"}},
      {program("kelvarin"),
       {"--cd", ""},
       {"default", "demo", "silence", "device:", "take.wav", "folder"}},
      {program("kelvarin"), {"--output", "n"}, {"none"}},
      {program("kelvarin"), {"--fr"}, {"--frontend"}},
      {program("kelvarin-scan"), {"--format", ""}, helpWords(program("kelvarin-scan"), "--format")},
      {program("kelvarin-scan"), {"--report", "b"}, {"blocks"}},
      {program("kelvarin-scan"), {"ta"}, {"take.wav"}},
      {program("kelvarin-pattern"), {"-o", ""}, {"take.wav", "folder"}},
      {program("kelvarin-pattern"), {"--f"}, {"--find", "--force"}},
      {program("kelvarin-listen"),
       {"--input", ""},
       {"default", "device:", "-", "take.wav", "folder"}},
      {program("kelvarin-listen"), {"-p", ""}, {"take.wav", "folder"}},
      {program("kelvarin-listen"),
       {"-p", "bell.wav", ""},
       {"default", "device:", "-", "take.wav", "folder"}},
      {program("kelvarin-listen"), {"--raw", "u"}, {"u8:6144:1"}},
      {program("kelvarin-listen"), {"--on-match-"}, {"--on-match-timeout"}},
      {program("kelvarin-listen"), {"--mqtt-d"}, {"--mqtt-discovery", "--mqtt-discovery-remove"}},
      {program("kelvarin-listen"),
       {"--mqtt-discovery", ""},
       {"homeassistant", "take.wav", "folder"}},
      {program("kelvarin-listen"), {"--mqtt-ca-file", ""}, {"take.wav", "folder"}},
      {program("kelvarin-listen"), {"--save-matches", ""}, {"folder"}},
      {program("kelvarin-listen"), {"--http"}, {"--http", "--http-allow-remote"}},
      {program("kelvarin-listen"), {"--http", "l"}, {"localhost:8080"}},
      // What follows --on-match is a command line of its own.
      {program("kelvarin-listen"), {"bell.wav", "--on-match", "kelvarin-sc"}, {"kelvarin-scan"}},
      {program("kelvarin-listen"), {"--on-match", "kelvarin-listen", "--inp"}, {"--input"}},
      {program("kelvarin-listen"), {"--on-match", "true", ";", "--realt"}, {"--realtime"}},
#ifdef KELVARIN_PYTHON_SITE
      {program("kelvarin-archive"),
       {"--format", ""},
       helpWords(program("kelvarin-archive"), "--format")},
      {program("kelvarin-archive"), {"--sch"}, {"--scheduler", "--scheduler-file"}},
#endif
  };
  for (const Case& c : cases) {
    std::string line = c.program.name;
    for (const std::string& word : c.words) line += " " + word;
    SCOPED_TRACE(line);
    const std::vector<std::string> offered = bashOffers(c.program, c.words, dir.path());
    // As sets, the order and repeats do not matter, but a missing offer and an extra one both
    // fail.
    EXPECT_EQ(std::set<std::string>(offered.begin(), offered.end()),
              std::set<std::string>(c.offered.begin(), c.offered.end()));
  }
}

TEST_F(Completion, ZshOffersTheOptionsAndTheWordsTheyTake) {
  if (!onPath("zsh")) GTEST_SKIP() << "zsh is not installed";
  struct Case {
    const char* line;
    std::vector<std::string> listed;
  };
  // Unlike the bash table, these lists name words that must be there and leave room for others. A
  // trailing space asks for the option's value, and its absence for the option's name.
  const Case cases[] = {
      {"kelvarin --frontend ", {"headless", "terminal", "window"}},
      {"kelvarin --cd ", {"default", "demo", "silence", "device:NAME", "take.wav"}},
      {"kelvarin --sb-dma ", {"0", "1", "3"}},
      {"kelvarin-scan --", {"--format", "--report", "--blocks", "--threads", "--version"}},
      {"kelvarin-scan --report ", {"occurrences", "blocks"}},
      {"kelvarin-pattern --", {"--at", "--find", "--output", "--force", "--quiet", "--help"}},
      {"kelvarin-listen --",
       {"--pattern", "--input", "--events", "--on-match", "--mqtt", "--version"}},
      {"kelvarin-listen --input ", {"default", "device:NAME", "-", "take.wav"}},
      {"kelvarin-listen --raw ", {"s16le:44100:2", "u8:6144:1"}},
      {"kelvarin-listen --http", {"--http", "--http-allow-remote"}},
      {"kelvarin-listen --http ", {"127.0.0.1:8080", "localhost:8080"}},
      // A command of its own after --on-match, up to a lone ';'.
      {"kelvarin-listen --on-match ech", {"echo"}},
      {"kelvarin-listen --on-match ls \\; --realt", {"--realtime"}},
#ifdef KELVARIN_PYTHON_SITE
      {"kelvarin-archive --", {"--pattern", "--resume", "--segment-hours", "--version"}},
#endif
  };
  ScratchDirectory dir;
  std::ofstream(dir / "take.wav") << "";
  std::vector<std::string> argv = {(TOOLS / "complete.zsh").string(),
                                   (SOURCE / "packaging/completion/zsh").string()};
  // One run of the driver answers all the lines, each under a "== " heading that repeats the line.
  for (const Case& c : cases) argv.emplace_back(c.line);
  const ProcessResult zsh = runProcess(argv, dir.path());
  ASSERT_EQ(zsh.status, 0) << zsh.err;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    // This finds the first heading that begins with the line, not one equal to it. With answers in
    // table order, a line must therefore stand before any longer line that starts with it, as
    // "kelvarin-listen --http" does before the same with a space.
    const size_t start = zsh.out.find(std::string("== ") + c.line);
    ASSERT_NE(start, std::string::npos) << zsh.out;
    // The section runs to the next heading, or to the end of the output for the last line, where
    // find returns npos and substr cuts the length.
    std::istringstream words(zsh.out.substr(start, zsh.out.find("\n== ", start + 1) - start));
    // Splitting at white space makes any text beside an offer into further members, which the
    // check for single words ignores.
    const std::set<std::string> listed{std::istream_iterator<std::string>(words), {}};
    for (const std::string& word : c.listed) {
      EXPECT_TRUE(listed.contains(word)) << word << " is not listed";
    }
  }
}

}  // namespace
}  // namespace kelvarin::testing
