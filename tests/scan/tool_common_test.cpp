// The pieces the tools share: names, thresholds, the program's file form, escaping.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "common/command_line.hpp"
#include "common/output_text.hpp"
#include "common/pattern_loading.hpp"
#include "engine/block_file_format.hpp"

namespace kelvarin::tools {
namespace {

TEST(ToolCommon, ThresholdsPlainAsTheDefaultAndPerPatternByName) {
  const std::vector<std::string> names{"bell", "a=b", "alarm"};
  struct Case {
    std::vector<std::string> specs;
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
    EXPECT_EQ(patternThresholds(names, c.specs, defaultThreshold), c.thresholds);
    EXPECT_EQ(defaultThreshold, c.defaultThreshold);
  }
  for (const char* bad : {"100", "-1", "", "3.5", "bell=", "bell=x", "nobody=3"}) {
    SCOPED_TRACE(bad);
    uint16_t defaultThreshold = 27;
    EXPECT_THROW(patternThresholds(names, {bad}, defaultThreshold), ToolError);
  }
}

TEST(ToolCommon, NamesFromTheFileStemUnlessGiven) {
  EXPECT_EQ(patternNames({"dir/door bell.flac", "p2.wav", "x/p3"}, {"first"}),
            (std::vector<std::string>{"first", "p2", "p3"}));
  EXPECT_THROW(patternNames({"a/p.wav", "b/p.wav"}, {}), ToolError);
  EXPECT_THROW(patternNames({"p.wav"}, {""}), ToolError);
}

TEST(ToolCommon, OnlyTheProgramsOwnHeaderMakesAProgramFile) {
  std::vector<uint8_t> bytes(WAV_HEADER_TEMPLATE.begin(), WAV_HEADER_TEMPLATE.end());
  bytes.resize(BLOCK_FILE_BYTES, 0x80);
  EXPECT_TRUE(isProgramBlockFile(bytes));
  for (size_t changed : {size_t{20}, size_t{22}, size_t{24}, size_t{34}, size_t{40}}) {
    std::vector<uint8_t> other = bytes;
    other[changed] ^= 1;
    EXPECT_FALSE(isProgramBlockFile(other)) << "byte " << changed;
  }
  bytes.push_back(0);
  EXPECT_FALSE(isProgramBlockFile(bytes));
}

TEST(ToolCommon, TextFromOutsideIsEscapedForEachOutput) {
  EXPECT_EQ(printable("bell\x1b[2J\n"), "bell\\x1B[2J\\x0A");
  EXPECT_EQ(csvField("plain name"), "plain name");
  EXPECT_EQ(csvField("a,\"b\""), "\"a,\"\"b\"\"\"");
  EXPECT_EQ(jsonString("a\"\\\x01"), "\"a\\\"\\\\\\u0001\"");
}

}  // namespace
}  // namespace kelvarin::tools
