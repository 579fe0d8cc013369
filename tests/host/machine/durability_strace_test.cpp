// A recording and a comparison of the built executable under strace: every
// file the program replaces is synced before it is renamed into place and its
// directory synced after, and each log entry is synced at its end, so a power
// cut leaves the old file or the whole new one and every entry written.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <regex>
#include <string>
#include <vector>

#include "support/machine_fixture.hpp"
#include "support/process.hpp"
#include "support/sound_files.hpp"

namespace kelvarin::testing {
namespace {

namespace fs = std::filesystem;

struct Call {
  std::string name;               // fsync, fdatasync, rename, renameat, renameat2
  std::vector<std::string> args;  // descriptors as strace -y shows them: "4</dir>"
};

// The path behind "4</dir>", or the argument itself.
std::string pathOf(const std::string& arg) {
  const size_t open = arg.find('<');
  if (open == std::string::npos || arg.back() != '>') return arg;
  return arg.substr(open + 1, arg.size() - open - 2);
}

std::string unquoted(const std::string& arg) {
  return arg.size() >= 2 && arg.front() == '"' ? arg.substr(1, arg.size() - 2) : arg;
}

std::vector<Call> successfulCalls(const fs::path& trace) {
  std::vector<Call> calls;
  std::ifstream in(trace);
  const std::regex line(R"(^\d+\s+(\w+)\((.*)\)\s+= 0$)");
  for (std::string text; std::getline(in, text);) {
    std::smatch m;
    if (!std::regex_match(text, m, line)) continue;
    Call call{m[1], {}};
    std::string args = m[2];
    for (size_t start = 0; start <= args.size();) {
      size_t end = args.find(", ", start);
      if (end == std::string::npos) end = args.size();
      call.args.push_back(args.substr(start, end - start));
      start = end + 2;
    }
    calls.push_back(std::move(call));
  }
  return calls;
}

bool isSync(const Call& c, const fs::path& path) {
  return (c.name == "fsync" || c.name == "fdatasync") && !c.args.empty() &&
         fs::path(pathOf(c.args[0])) == path;
}

// The renames into `directory` of a file whose name matches `target`, each
// with the sync of the renamed file before it and of the directory after it.
int durableReplacements(const std::vector<Call>& calls, const fs::path& directory,
                        const std::regex& target) {
  int found = 0;
  for (size_t i = 0; i < calls.size(); ++i) {
    const Call& c = calls[i];
    if (c.name != "renameat" && c.name != "renameat2") continue;
    if (c.args.size() < 4 || fs::path(pathOf(c.args[2])) != directory) continue;
    if (!std::regex_match(unquoted(c.args[3]), target)) continue;
    const fs::path temporary = fs::path(pathOf(c.args[0])) / unquoted(c.args[1]);
    const bool syncedBefore = i > 0 && isSync(calls[i - 1], temporary);
    const bool directorySynced = i + 1 < calls.size() && isSync(calls[i + 1], directory);
    EXPECT_TRUE(syncedBefore) << "no sync of " << temporary << " before its rename";
    EXPECT_TRUE(directorySynced) << "no sync of " << directory << " after the rename";
    found += syncedBefore && directorySynced;
  }
  return found;
}

TEST(Durability, ARecordingAndAComparisonSyncEachFileItsRenameAndItsDirectory) {
  if (runProcess({"strace", "-V"}).status != 0)
    GTEST_SKIP() << "strace is not installed (Debian package strace)";
  if (runProcess({"strace", "-o", "/dev/null", "true"}).status != 0)
    GTEST_SKIP() << "strace cannot trace processes here (ptrace is not allowed)";
  ASSERT_TRUE(fs::exists(kelvarinExecutable())) << kelvarinExecutable() << " is not built";
  ScratchDirectory dir;
  writeCardWav(dir / "cd.wav", noise(60 * 6144, 7));
  std::ofstream keys(dir / "keys.txt");
  // Past the start-up, RECORD Pattern-1; then up to COMPARISON with the
  // threshold at 0 (every block a coincidence) and check files on; Esc.
  keys << "wait 0.5\nkey Space\nwait 1\nkey Down\nwait 0.5\nkey Enter\nwait 5\n"
          "key Up\nwait 0.1\nkey Up\nwait 0.1\nkey Up\nwait 0.1\nkey Up\nwait 0.1\n"
          "key Enter\nwait 0.5\n";
  for (int i = 0; i < 27; ++i) keys << "key PgDn\n";
  keys << "key C\nwait 7\nkey Esc\nwait 1\n";
  keys.close();

  const ProcessResult r = runProcess(
      {"strace", "-f", "-y", "-e", "trace=fsync,fdatasync,rename,renameat,renameat2", "-o",
       "trace.txt", kelvarinExecutable().string(), "--frontend", "headless", "--clock", "virtual",
       "--start-time", "2001-03-07 09:05:00", "--cd", "cd.wav", "--keys", "keys.txt"},
      dir.path());
  ASSERT_EQ(r.status, 0) << r.err;
  const fs::path run = fs::canonical(dir.path());
  const std::vector<Call> calls = successfulCalls(dir / "trace.txt");

  EXPECT_EQ(durableReplacements(calls, run, std::regex("pattern1\\.wav")), 1) << "the recording";
  EXPECT_EQ(durableReplacements(calls, run, std::regex("listing\\.lst")), 1)
      << "the Start entry that makes the log";
  EXPECT_EQ(durableReplacements(calls, run / "check1", std::regex("03070905\\.wav")), 2)
      << "a check file for each of the two blocks";
  int logSyncs = 0;
  for (const Call& c : calls) logSyncs += isSync(c, run / "listing.lst");
  EXPECT_EQ(logSyncs, 3) << "two coincidences and the Finish entry, each synced at its end";
  const std::string log = [&] {
    std::ifstream in(dir / "listing.lst", std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }();
  EXPECT_EQ(log,
            "\r\n\r\nStart:    9:05    7 Mar 2001   Pattern-1"
            "\r\n          9:05    7 Mar 2001   Pattern-1"
            "\r\n          9:05    7 Mar 2001   Pattern-1"
            "\r\nFinish:   9:05    7 Mar 2001");
}

}  // namespace
}  // namespace kelvarin::testing
