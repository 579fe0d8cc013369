// The pieces the tools share: names, thresholds, the program's file form, escaping.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/resource.h>

#include <algorithm>
#include <csignal>
#include <filesystem>
#include <string>
#include <vector>

#include "base/block_file_format.hpp"
#include "base/printable_text.hpp"
#include "base/unique_fd.hpp"
#include "common/command_line.hpp"
#include "common/json_text.hpp"
#include "common/output_text.hpp"
#include "common/pattern_loading.hpp"
#include "common/safe_file.hpp"
#include "support/file_tree.hpp"
#include "support/scratch_directory.hpp"
#include "tool_run.hpp"

namespace kelvarin::tools {
namespace {

// The function returns one threshold per name and also changes the default passed to it when a
// plain number is given. A named setting wins whatever the order: alarm=40 before 30 still leaves
// alarm at 40. In a=b=0 the name is a=b, so cutting at the first equals sign would look for the
// wrong pattern.
TEST(ToolCommon, ThresholdsPlainAsTheDefaultAndPerPatternByName) {
  const std::vector<std::string> names{"bell", "a=b", "alarm"};
  struct Case {
    std::vector<std::string> settings;
    uint16_t defaultThreshold;
    std::vector<uint16_t> thresholds;
  };
  const Case cases[] = {
      {{}, 27, {27, 27, 27}},
      {{"30"}, 30, {30, 30, 30}},
      {{"alarm=40", "30"}, 30, {30, 30, 40}},
      {{"a=b=0", "bell=99"}, 27, {99, 0, 27}},
  };
  for (const Case& c : cases) {
    uint16_t defaultThreshold = 27;
    EXPECT_EQ(patternThresholds(names, c.settings, defaultThreshold), c.thresholds);
    EXPECT_EQ(defaultThreshold, c.defaultThreshold);
  }
  for (const char* bad : {"100", "-1", "", "3.5", "bell=", "bell=x", "nobody=3"}) {
    SCOPED_TRACE(bad);
    uint16_t defaultThreshold = 27;
    EXPECT_THROW(patternThresholds(names, {bad}, defaultThreshold), ToolError);
  }
}

TEST(ToolCommon, NamesFromTheFileStemUnlessGiven) {
  // Given names are used up from the front; the rest come from the file name without directory and
  // extension.
  EXPECT_EQ(patternNames({"dir/door bell.flac", "p2.wav", "x/p3"}, {"first"}),
            (std::vector<std::string>{"first", "p2", "p3"}));
  // Both files would be called p, and a name must pick out one pattern.
  EXPECT_THROW(patternNames({"a/p.wav", "b/p.wav"}, {}), ToolError);
  EXPECT_THROW(patternNames({"p.wav"}, {""}), ToolError);
}

// Names are made printable UTF-8 where they are made, once for every output: a file's
// stem with \xNN for control characters and bytes that are not UTF-8, a given name
// refused unless it is printable already; --threshold finds a name by either form.
TEST(ToolCommon, NamesArePrintableUtf8FromWhereTheyAreMade) {
  EXPECT_EQ(
      patternNames({"d/bell\x1b[2J.wav", "b\x9b\xff.wav", "T\xc3\xbcr.wav", "\xc2\x9b.wav"}, {}),
      (std::vector<std::string>{"bell\\x1b[2J", "b\\x9b\\xff", "T\xc3\xbcr", "\\xc2\\x9b"}));
  EXPECT_EQ(givenPatternName("T\xc3\xbcrklingel"), "T\xc3\xbcrklingel");
  for (const char* given : {"a\x1b", "b\xff", "c1 \xc2\x9b", "line\nbreak", "tab\t"}) {
    SCOPED_TRACE(base::printableText(given));
    try {
      patternNames({"p.wav"}, {given});
      ADD_FAILURE() << "accepted";
    } catch (const ToolError& error) {
      const std::string message = error.what();
      EXPECT_NE(message.find("must be printable UTF-8 text"), std::string::npos) << message;
      EXPECT_NE(message.find(base::quotedText(given)), std::string::npos) << message;
    }
  }
  const std::vector<std::string> names = patternNames({"b\x9b.wav"}, {});
  for (const char* setting : {"b\x9b=40", "b\\x9b=40"}) {
    uint16_t defaultThreshold = 27;
    EXPECT_EQ(patternThresholds(names, {setting}, defaultThreshold), std::vector<uint16_t>{40});
  }
}

TEST(ToolCommon, OnlyTheProgramsOwnHeaderMakesAProgramFile) {
  std::vector<uint8_t> bytes(WAV_HEADER_TEMPLATE.begin(), WAV_HEADER_TEMPLATE.end());
  bytes.resize(BLOCK_FILE_BYTES, 0x80);
  EXPECT_TRUE(isProgramBlockFile(bytes));
  // In a standard WAV header these are the format tag, channel count, sample rate, bits per sample
  // and data size. One flipped bit in any of them must be enough for a no.
  for (size_t changed : {size_t{20}, size_t{22}, size_t{24}, size_t{34}, size_t{40}}) {
    std::vector<uint8_t> other = bytes;
    other[changed] ^= 1;
    EXPECT_FALSE(isProgramBlockFile(other)) << "byte " << changed;
  }
  // The length has to match exactly, even with a perfect header.
  bytes.push_back(0);
  EXPECT_FALSE(isProgramBlockFile(bytes));
}

TEST(ToolCommon, TextFromOutsideIsEscapedForEachOutput) {
  EXPECT_EQ(base::printableText("bell\x1b[2J\n"), "bell\\x1b[2J\\x0a");
  EXPECT_EQ(csvField("plain name"), "plain name");
  EXPECT_EQ(csvField("a,\"b\""), "\"a,\"\"b\"\"\"");
  // Made printable, then quoted as JSON: valid UTF-8 whatever the bytes.
  EXPECT_EQ(jsonText("a\"\\\x01\xff").dump(), "\"a\\\"\\\\\\\\x01\\\\xff\"");
}

std::vector<std::string> entries(const std::filesystem::path& dir) {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(dir)) {
    names.push_back(entry.path().filename().string());
  }
  return names;
}

// A write that fails half-way (here at the file-size limit) removes its temporary
// file and leaves the old file as it was.
TEST(SafeFile, AFailedWriteKeepsTheOldFileAndLeavesNothingBehind) {
  kelvarin::testing::ScratchDirectory dir;
  const std::filesystem::path target = dir / "pattern1.wav";
  const std::vector<uint8_t> bytes(BLOCK_FILE_BYTES, 0x55);
  writeFileSafely(target, bytes, false);
  EXPECT_EQ(kelvarin::testing::readWhole(target), std::string(BLOCK_FILE_BYTES, 0x55));
  // The last argument decides whether an existing file may be replaced; with false, the second
  // write is refused.
  EXPECT_THROW(writeFileSafely(target, bytes, false), ToolError);

  rlimit limit{};
  ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &limit), 0);
  // Going over the limit raises SIGXFSZ, which would end the test process by default. Ignored, it
  // lets the write fail with an error instead.
  const auto previousHandler = std::signal(SIGXFSZ, SIG_IGN);
  rlimit small = limit;
  // Only the soft limit is lowered; the hard one stays, so the process may raise it again
  // afterwards.
  small.rlim_cur = 4096;
  ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
  std::string message;
  try {
    writeFileSafely(target, std::vector<uint8_t>(BLOCK_FILE_BYTES, 0x66), true);
  } catch (const ToolError& error) {
    message = error.what();
  }
  // The limit and the handler are put back before the checks, so that a failing check cannot leave
  // them in force for later tests. If nothing was thrown, message is empty and the checks fail.
  setrlimit(RLIMIT_FSIZE, &limit);
  std::signal(SIGXFSZ, previousHandler);
  EXPECT_NE(message.find("writing failed"), std::string::npos) << message;
  EXPECT_NE(message.find("any file that was there is kept"), std::string::npos) << message;
  EXPECT_EQ(kelvarin::testing::readWhole(target), std::string(BLOCK_FILE_BYTES, 0x55));
  // The target is the sole entry, so the temporary file is gone.
  EXPECT_EQ(entries(dir.path()), std::vector<std::string>{"pattern1.wav"});
}

// A run killed while it wrote leaves its hidden temporary file; the next write into
// that directory removes it, but never one that a running writer holds.
TEST(SafeFile, AWriteRemovesTheTemporariesOfAKilledRunOnly) {
  kelvarin::testing::ScratchDirectory dir;
  for (const char* name : {".kelvarin-dead0000.tmp", ".kelvarin-held0000.tmp", ".pattern1.tmp"}) {
    kelvarin::testing::writeText(dir / name, "partial");
  }
  const base::UniqueFd held(::open((dir / ".kelvarin-held0000.tmp").c_str(), O_RDONLY));
  ASSERT_EQ(::flock(held.get(), LOCK_EX), 0);
  writeFileSafely(dir / "pattern1.wav", std::vector<uint8_t>(BLOCK_FILE_BYTES, 0x55), false);
  std::vector<std::string> left = entries(dir.path());
  std::sort(left.begin(), left.end());
  EXPECT_EQ(left,
            (std::vector<std::string>{".kelvarin-held0000.tmp", ".pattern1.tmp", "pattern1.wav"}));
}

}  // namespace
}  // namespace kelvarin::tools
