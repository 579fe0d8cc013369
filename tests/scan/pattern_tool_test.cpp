// kelvarin-pattern: pattern files cut from recordings, as the program and the
// scanner take them.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "base/block_file_format.hpp"
#include "detect/patterns.hpp"
#include "engine/agreement_kernels.hpp"
#include "engine/similarity_score.hpp"
#include "support/sound_files.hpp"
#include "tool_run.hpp"

namespace kelvarin {
namespace {

using testing::cat;
using testing::lines;
using testing::quoted;
using testing::readWhole;
using testing::runPatternTool;
using testing::runScan;
using testing::ScratchDirectory;
using testing::ToolRun;

constexpr size_t N = PATTERN_SAMPLES;

std::vector<std::string> entries(const ScratchDirectory& dir) {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(dir.path())) {
    names.push_back(entry.path().filename().string());
  }
  std::sort(names.begin(), names.end());
  return names;
}

// A pattern cut at 13.25 s is found there by the scanner, with the value a live
// comparison gives that block for the file as the program reads it (the bytes
// behind its header), with the plain kernel of a processor without MMX.
TEST(PatternTool, ACutPatternIsFoundWhereItWasCutWithTheProgramsValue) {
  ScratchDirectory dir;
  const std::vector<uint8_t> source = testing::noise(10 * N, 5);
  testing::writeCardWav(dir / "source.wav", source);
  const ToolRun cut = runPatternTool(
      dir, cat(quoted(dir / "source.wav"), " --at 13.25 -o ", quoted(dir / "bell.wav")));
  ASSERT_EQ(cut.exitCode, 0) << cut.err;
  EXPECT_NE(cut.out.find("Wrote"), std::string::npos) << cut.out;
  EXPECT_NE(cut.out.find("from 13.250 s (0:00:13.250)"), std::string::npos) << cut.out;

  const size_t at = 13 * SAMPLE_RATE + SAMPLE_RATE / 4;
  const std::string file = readWhole(dir / "bell.wav");
  ASSERT_EQ(file.size(), BLOCK_FILE_BYTES);
  EXPECT_EQ(file.substr(0, WAV_HEADER_SIZE),
            std::string(WAV_HEADER_TEMPLATE.begin(), WAV_HEADER_TEMPLATE.end()));
  const std::vector<uint8_t> samples(file.begin() + WAV_HEADER_SIZE, file.end());
  EXPECT_EQ(samples, std::vector<uint8_t>(source.begin() + at, source.begin() + at + N));

  const size_t block = (at + N - 1) / N;
  engine::ZeroBitTable table{};
  engine::buildZeroBitTable(table);
  auto areas = std::make_unique<engine::SlopeBitAreas>();
  areas->olderBlockBits = detect::blockSlopeBits(
      std::span<const uint8_t, PATTERN_SAMPLES>(source.data() + (block - 1) * N, N));
  areas->newestBlockBits = detect::blockSlopeBits(
      std::span<const uint8_t, PATTERN_SAMPLES>(source.data() + block * N, N));
  areas->patternBits[0] =
      detect::preparePattern(std::span<const uint8_t, PATTERN_SAMPLES>(samples.data(), N)).bits;
  engine::SimilarityAccumulators accumulators{};
  engine::correlateOne(*areas, table, accumulators);
  const uint16_t programValue = engine::similarityPercent(accumulators.slots[0]);
  EXPECT_GE(programValue, 27);

  const ToolRun scan = runScan(dir, cat("--format csv --no-header ", quoted(dir / "bell.wav"), " ",
                                        quoted(dir / "source.wav")));
  ASSERT_EQ(scan.exitCode, 0) << scan.err;
  EXPECT_EQ(scan.out, cat("1,bell,13.250,16.250,", programValue, ",", block, ",", at, "\n"));
}

TEST(PatternTool, FindProposesTheStretchWithTheMostSignal) {
  ScratchDirectory dir;
  std::vector<uint8_t> source(20 * SAMPLE_RATE, 128);
  const std::vector<uint8_t> burst = testing::noise(N, 6);
  std::copy(burst.begin(), burst.end(), source.begin() + 7 * SAMPLE_RATE + SAMPLE_RATE / 2);
  testing::writeCardWav(dir / "burst.wav", source);
  testing::writeCardWav(dir / "silence.wav", std::vector<uint8_t>(5 * SAMPLE_RATE, 128));

  const ToolRun found = runPatternTool(dir, cat(quoted(dir / "burst.wav"), " --find"));
  ASSERT_EQ(found.exitCode, 0) << found.err;
  const size_t from = found.out.find("3 s from ");
  ASSERT_NE(from, std::string::npos) << found.out;
  EXPECT_NEAR(std::stod(found.out.substr(from + 9)), 7.5, 0.002) << found.out;
  EXPECT_EQ(entries(dir),
            (std::vector<std::string>{"burst.wav", "err.txt", "out.txt", "silence.wav"}))
      << "--find alone writes nothing";

  const ToolRun written =
      runPatternTool(dir, cat(quoted(dir / "burst.wav"), " --find -o ", quoted(dir / "p.wav")));
  EXPECT_EQ(written.exitCode, 0) << written.err;
  EXPECT_EQ(std::filesystem::file_size(dir / "p.wav"), BLOCK_FILE_BYTES);

  const ToolRun nothing = runPatternTool(dir, cat(quoted(dir / "silence.wav"), " --find"));
  EXPECT_EQ(nothing.exitCode, 1) << nothing.err;
  EXPECT_NE(nothing.out.find("carry enough signal"), std::string::npos) << nothing.out;
  EXPECT_NE(nothing.out.find("have 0 of 18432 samples rising, 4833 are needed"), std::string::npos)
      << nothing.out;
}

TEST(PatternTool, AnExistingFileIsReplacedOnlyWithForceAndNothingIsLeftBehind) {
  ScratchDirectory dir;
  testing::writeCardWav(dir / "source.wav", testing::noise(4 * N, 7));
  const std::string target = quoted(dir / "pattern1.wav");
  ASSERT_EQ(runPatternTool(dir, cat(quoted(dir / "source.wav"), " --at 0 -o ", target)).exitCode,
            0);
  const std::string first = readWhole(dir / "pattern1.wav");

  const ToolRun again = runPatternTool(dir, cat(quoted(dir / "source.wav"), " --at 1 -o ", target));
  EXPECT_EQ(again.exitCode, 2);
  EXPECT_NE(again.err.find("exists; --force replaces it"), std::string::npos) << again.err;
  EXPECT_EQ(readWhole(dir / "pattern1.wav"), first);

  const ToolRun forced =
      runPatternTool(dir, cat(quoted(dir / "source.wav"), " --at 1 --force -o ", target));
  EXPECT_EQ(forced.exitCode, 0) << forced.err;
  const std::string second = readWhole(dir / "pattern1.wav");
  EXPECT_EQ(second.size(), BLOCK_FILE_BYTES);
  EXPECT_NE(second, first);
  EXPECT_EQ(entries(dir),
            (std::vector<std::string>{"err.txt", "out.txt", "pattern1.wav", "source.wav"}));
}

TEST(PatternTool, RefusalsAndMistakesExitWithStatus2AndOneClearLine) {
  ScratchDirectory dir;
  std::vector<uint8_t> quietThenNoise(4 * N, 128);
  const std::vector<uint8_t> loud = testing::noise(N, 8);
  std::copy(loud.begin(), loud.end(), quietThenNoise.begin() + 2 * N);
  testing::writeCardWav(dir / "source.wav", quietThenNoise);
  const std::string source = quoted(dir / "source.wav");
  const std::string out = quoted(dir / "new.wav");
  struct Case {
    std::string arguments;
    std::vector<std::string> messageParts;
  };
  const Case cases[] = {
      {cat(source, " --at 0.5 -o ", out),
       {"the 3 s from 0.500 s (0:00:00.500)", "is refused: only 0 of its 18432 samples rise",
        "4833 are needed"}},
      {cat(source, " --at 10 -o ", out),
       {"12.000 s long", "do not fit", "latest start is 9.000 s"}},
      {cat(source, " --at -1 -o ", out), {"--at", "0 or more"}},
      {cat(source, " --at 1"), {"-o FILE"}},
      {source, {"--at SECONDS or --find"}},
      {cat(source, " --at 1 --find -o ", out), {"excludes"}},
      {cat(quoted(dir / "missing.wav"), " --find"), {"missing.wav"}},
      {cat(source, " --at 6 -o ", quoted(dir / "no-such-dir" / "p.wav")),
       {"cannot write", "no-such-dir"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.arguments);
    const ToolRun run = runPatternTool(dir, c.arguments);
    EXPECT_EQ(run.exitCode, 2);
    EXPECT_TRUE(run.out.empty()) << run.out;
    for (const std::string& part : c.messageParts) {
      EXPECT_NE(run.err.find(part), std::string::npos) << run.err;
    }
    EXPECT_FALSE(std::filesystem::exists(dir / "new.wav"));
  }
  const ToolRun help = runPatternTool(dir, "--help");
  EXPECT_EQ(help.exitCode, 0);
  EXPECT_NE(help.out.find("--find"), std::string::npos);
}

}  // namespace
}  // namespace kelvarin
