// --version of every executable: its own name, the one project version, and in
// a clone the git description of the sources it was built from.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "support/process.hpp"

namespace kelvarin::testing {
namespace {

std::string firstLine(const std::string& text) {
  return text.substr(0, text.find('\n'));
}

// `git describe --always` of the source tree (the commit, without -dirty, which
// depends on the moment), or empty outside a clone.
std::string describedCommit() {
  const std::filesystem::path source = KELVARIN_SOURCE_DIR;
  if (std::string(KELVARIN_GIT).empty() || !std::filesystem::exists(source / ".git")) return "";
  const ProcessResult git =
      runProcess({KELVARIN_GIT, "-C", source.string(), "describe", "--always"});
  return git.status == 0 ? firstLine(git.out) : "";
}

TEST(Version, EveryExecutableGivesItsNameTheProjectVersionAndItsSources) {
  const std::filesystem::path build = kelvarinExecutable().parent_path().parent_path();
  const std::string commit = describedCommit();
  const std::string version = KELVARIN_PROJECT_VERSION;
  std::vector<std::string> rest;
  std::vector<std::string> programs = {"src/kelvarin", "tools/scan/kelvarin-scan",
                                       "tools/pattern/kelvarin-pattern"};
#ifdef KELVARIN_PYTHON_SITE
  programs.push_back("python/kelvarin-archive");  // its version from the module's build
#endif
  for (const std::string& program : programs) {
    SCOPED_TRACE(program);
    const std::filesystem::path executable = build / program;
    const ProcessResult run = runProcess({executable.string(), "--version"});
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.err, "");
    const std::string line = firstLine(run.out);
    const std::string named = executable.filename().string() + " " + version;
    if (commit.empty()) {
      EXPECT_EQ(line, named);
    } else {
      // The build took the description then; -dirty when files had changed.
      EXPECT_TRUE(line == named + " (git " + commit + ")" ||
                  line == named + " (git " + commit + "-dirty)")
          << line << "\nexpected the description of " << commit;
    }
    EXPECT_NE(run.out.find("GNU General Public License, version 3 or later"), std::string::npos)
        << run.out;
    rest.push_back(run.out.substr(executable.filename().string().size()));
  }
  for (const std::string& other : rest) EXPECT_EQ(other, rest[0]) << "the same version everywhere";
}

}  // namespace
}  // namespace kelvarin::testing
