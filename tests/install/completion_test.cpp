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
#include <string>
#include <vector>

#include "support/process.hpp"
#include "support/scratch_directory.hpp"

namespace kelvarin::testing {
namespace {

namespace fs = std::filesystem;

const fs::path SOURCE = KELVARIN_SOURCE_DIR;
const fs::path TOOLS = KELVARIN_TEST_TOOLS;

struct Program {
  const char* name;
  const char* inBuild;  // below the build folder
};
const std::vector<Program> PROGRAMS = {
    {"kelvarin", "src"},
    {"kelvarin-scan", "tools/scan"},
    {"kelvarin-pattern", "tools/pattern"},
#ifdef KELVARIN_PYTHON_SITE
    {"kelvarin-archive", "python"},
#endif
};

std::string fileText(const fs::path& path) {
  std::ifstream in(path);
  return {std::istreambuf_iterator<char>(in), {}};
}

std::vector<std::string> lines(const std::string& text) {
  std::vector<std::string> result;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) result.push_back(line);
  return result;
}

bool onPath(const std::string& program) {
  return runProcess({"sh", "-c", "command -v " + program}).status == 0;
}

// PATH with the built executables first, as the completions call them.
std::string pathWithTheBuild() {
  const fs::path build = kelvarinExecutable().parent_path().parent_path();
  std::string path;
  for (const Program& p : PROGRAMS) path += (build / p.inBuild).string() + ":";
  return path + std::getenv("PATH");
}

// The long options in the option lines of `program --help`.
std::set<std::string> helpOptions(const Program& program) {
  const fs::path executable =
      kelvarinExecutable().parent_path().parent_path() / program.inBuild / program.name;
  const ProcessResult help = runProcess({executable.string(), "--help"});
  EXPECT_EQ(help.err, "");
  EXPECT_EQ(help.status, 0);
  std::set<std::string> options;
  // "  --frontend ...", "  -h,--help ..." (CLI11), "  -p FILE, --pattern FILE ..." (argparse).
  const std::regex optionLine("^  (?:-[a-zA-Z](?: \\S+)?, ?)?(--[a-z][a-z0-9-]*)");
  for (const std::string& line : lines(help.out)) {
    std::smatch match;
    if (std::regex_search(line, match, optionLine)) options.insert(match[1]);
  }
  return options;
}

// What bash completion offers for the last of `words`.
std::vector<std::string> bashOffers(const Program& program, const std::vector<std::string>& words,
                                    const fs::path& directory = ".") {
  std::vector<std::string> argv = {
      "env", "PATH=" + pathWithTheBuild(), (TOOLS / "complete.bash").string(),
      (SOURCE / "packaging/completion/bash" / program.name).string(), program.name};
  argv.insert(argv.end(), words.begin(), words.end());
  const ProcessResult complete = runProcess(argv, directory);
  EXPECT_EQ(complete.status, 0) << complete.err;
  return lines(complete.out);
}

class Completion : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!fs::exists("/usr/share/bash-completion/bash_completion")) {
      GTEST_SKIP() << "bash-completion is not installed";
    }
  }
};

TEST_F(Completion, ManualPagesAndCompletionsNameEveryOptionOfTheHelp) {
  const std::string zsh = fileText(SOURCE / "packaging/completion/zsh/_kelvarin");
  for (const Program& program : PROGRAMS) {
    SCOPED_TRACE(program.name);
    const std::set<std::string> options = helpOptions(program);
    ASSERT_GE(options.size(), 5u);
    const std::string manual =
        fileText(SOURCE / "packaging/man" / (std::string(program.name) + ".1.md"));
    const std::vector<std::string> offered = bashOffers(program, {"--"});
    const std::set<std::string> bash(offered.begin(), offered.end());
    for (const std::string& option : options) {
      EXPECT_NE(manual.find("**" + option + "**"), std::string::npos) << option << ": manual";
      EXPECT_TRUE(bash.contains(option)) << option << ": bash";
      EXPECT_TRUE(zsh.find(option + "[") != std::string::npos ||
                  zsh.find(option + "}") != std::string::npos)
          << option << ": zsh";
    }
  }
}

TEST_F(Completion, BashOffersTheWordsEachOptionTakes) {
  ScratchDirectory dir;
  std::ofstream(dir / "take.wav") << "";
  struct Case {
    Program program;
    std::vector<std::string> words;
    std::vector<std::string> offered;
  };
  const Case cases[] = {
      {PROGRAMS[0], {"--frontend", ""}, {"terminal", "window", "headless"}},
      {PROGRAMS[0], {"--clock", "v"}, {"virtual"}},
      {PROGRAMS[0], {"--sb-irq", ""}, {"2", "5", "7", "10"}},
      {PROGRAMS[0], {"--cd", ""}, {"default", "demo", "silence", "device:", "take.wav"}},
      {PROGRAMS[0], {"--output", "n"}, {"none"}},
      {PROGRAMS[0], {"--fr"}, {"--frontend"}},
      {PROGRAMS[1], {"--format", ""}, {"text", "csv", "jsonl"}},
      {PROGRAMS[1], {"--report", "b"}, {"blocks"}},
      {PROGRAMS[1], {"ta"}, {"take.wav"}},
      {PROGRAMS[2], {"-o", ""}, {"take.wav"}},
      {PROGRAMS[2], {"--f"}, {"--find", "--force"}},
#ifdef KELVARIN_PYTHON_SITE
      {PROGRAMS[3], {"--format", ""}, {"csv", "jsonl"}},
      {PROGRAMS[3], {"--sch"}, {"--scheduler", "--scheduler-file"}},
#endif
  };
  for (const Case& c : cases) {
    std::string line = c.program.name;
    for (const std::string& word : c.words) line += " " + word;
    SCOPED_TRACE(line);
    const std::vector<std::string> offered = bashOffers(c.program, c.words, dir.path());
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
  const Case cases[] = {
      {"kelvarin --frontend ", {"headless", "terminal", "window"}},
      {"kelvarin --cd ", {"default", "demo", "silence", "device:NAME", "take.wav"}},
      {"kelvarin --sb-dma ", {"0", "1", "3"}},
      {"kelvarin-scan --", {"--format", "--report", "--blocks", "--threads", "--version"}},
      {"kelvarin-scan --report ", {"occurrences", "blocks"}},
      {"kelvarin-pattern --", {"--at", "--find", "--output", "--force", "--help"}},
#ifdef KELVARIN_PYTHON_SITE
      {"kelvarin-archive --", {"--pattern", "--resume", "--segment-hours", "--version"}},
#endif
  };
  ScratchDirectory dir;
  std::ofstream(dir / "take.wav") << "";
  std::vector<std::string> argv = {(TOOLS / "complete.zsh").string(),
                                   (SOURCE / "packaging/completion/zsh").string()};
  for (const Case& c : cases) argv.emplace_back(c.line);
  const ProcessResult zsh = runProcess(argv, dir.path());
  ASSERT_EQ(zsh.status, 0) << zsh.err;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    const size_t start = zsh.out.find(std::string("== ") + c.line);
    ASSERT_NE(start, std::string::npos) << zsh.out;
    std::istringstream words(zsh.out.substr(start, zsh.out.find("\n== ", start + 1) - start));
    const std::set<std::string> listed{std::istream_iterator<std::string>(words), {}};
    for (const std::string& word : c.listed) {
      EXPECT_TRUE(listed.contains(word)) << word << " is not listed";
    }
  }
}

}  // namespace
}  // namespace kelvarin::testing
