#pragma once
// Runs a tool of the build tree with arguments, its output and messages caught in
// files of a scratch directory.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "support/scratch_directory.hpp"

namespace kelvarin::testing {

// Joins its arguments as text (also keeps GCC 12's -Wrestrict false positive on
// literal + std::string chains away).
template <typename... Parts>
std::string cat(const Parts&... parts) {
  std::ostringstream text;
  (text << ... << parts);
  return text.str();
}

inline std::string quoted(const std::filesystem::path& path) {
  return cat('\'', path.string(), '\'');
}

struct ToolRun {
  int exitCode;
  std::string out, err;
};

inline std::string readWhole(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// tool is the path below the build directory, e.g. "tools/scan/kelvarin-scan".
inline std::filesystem::path toolPath(const std::string& tool) {
  const char* build = std::getenv("KELVARIN_BUILD_DIR");
  EXPECT_NE(build, nullptr) << "KELVARIN_BUILD_DIR is not set";
  return std::filesystem::path(build ? build : ".") / tool;
}

inline const std::string SCAN_TOOL = "tools/scan/kelvarin-scan";

// A shell command line whose last command's output and messages are caught.
inline ToolRun runCommand(const ScratchDirectory& dir, const std::string& command) {
  const std::string caught =
      cat(command, " > ", quoted(dir / "out.txt"), " 2> ", quoted(dir / "err.txt"));
  const int status = std::system(caught.c_str());
  return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, readWhole(dir / "out.txt"),
          readWhole(dir / "err.txt")};
}

inline ToolRun runTool(const ScratchDirectory& dir, const std::string& tool,
                       const std::string& arguments) {
  return runCommand(dir, cat(quoted(toolPath(tool)), " ", arguments));
}

inline ToolRun runScan(const ScratchDirectory& dir, const std::string& arguments) {
  return runTool(dir, SCAN_TOOL, arguments);
}

inline ToolRun runPatternTool(const ScratchDirectory& dir, const std::string& arguments) {
  return runTool(dir, "tools/pattern/kelvarin-pattern", arguments);
}

inline std::vector<std::string> lines(const std::string& text) {
  std::vector<std::string> result;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) result.push_back(line);
  return result;
}

}  // namespace kelvarin::testing
