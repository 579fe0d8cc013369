// --version of every executable: its own name, the one project version, and in
// a clone the git description of the sources it was built from.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "commands.hpp"
#include "support/process.hpp"

namespace kelvarin::testing {
namespace {

std::string firstLine(const std::string& text) {
  return text.substr(0, text.find('\n'));
}

// Whether the sources are a clone that git can read.
bool inAClone() {
  const std::filesystem::path source = KELVARIN_SOURCE_DIR;
  return !std::string(KELVARIN_GIT).empty() && std::filesystem::exists(source / ".git");
}

bool git(const std::vector<std::string>& arguments) {
  std::vector<std::string> argv = {KELVARIN_GIT, "-C", KELVARIN_SOURCE_DIR};
  argv.insert(argv.end(), arguments.begin(), arguments.end());
  return runProcess(argv).status == 0;
}

// The commit that a description ("1d7949e", "1d7949e-dirty", "v2.2-3-g1d7949e")
// names.
std::string describedCommit(std::string description) {
  if (description.ends_with("-dirty")) description.resize(description.size() - 6);
  const size_t g = description.rfind("-g");
  return g == std::string::npos ? description : description.substr(g + 2);
}

TEST(Version, EveryExecutableGivesItsNameTheProjectVersionAndItsSources) {
  const bool clone = inAClone();
  const std::string version = KELVARIN_PROJECT_VERSION;
  std::vector<std::string> rest;
  for (const Command& command : COMMANDS) {
    SCOPED_TRACE(command.name);
    const std::filesystem::path executable = builtExecutable(command);
    const ProcessResult run = runProcess({executable.string(), "--version"});
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.err, "");
    const std::string line = firstLine(run.out);
    const std::string named = executable.filename().string() + " " + version;
    if (!clone) {
      EXPECT_EQ(line, named);
    } else {
      // The description of the sources the build saw: a commit of this clone,
      // HEAD or one before it (the build may be older than the last commit).
      ASSERT_TRUE(line.starts_with(named + " (git ") && line.ends_with(")")) << line;
      const std::string description = line.substr(named.size() + 6, line.size() - named.size() - 7);
      const std::string commit = describedCommit(description);
      EXPECT_TRUE(git({"merge-base", "--is-ancestor", commit, "HEAD"}))
          << description << " names no commit of HEAD's history";
    }
    EXPECT_NE(run.out.find("GNU General Public License, version 3 or later"), std::string::npos)
        << run.out;
    rest.push_back(run.out.substr(executable.filename().string().size()));
  }
  for (const std::string& other : rest) EXPECT_EQ(other, rest[0]) << "the same version everywhere";
}

}  // namespace
}  // namespace kelvarin::testing
