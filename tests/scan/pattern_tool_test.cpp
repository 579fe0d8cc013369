// kelvarin-pattern: pattern files cut from recordings, as the program and the
// scanner take them.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <numbers>
#include <random>
#include <string>
#include <vector>

#include "base/block_file_format.hpp"
#include "common/json_text.hpp"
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

// Cuts pattern files with kelvarin-pattern and follows them through to use: the bytes written, the
// place the scanner finds them and the messages and files left behind. Recordings are synthesised
// with sounds at known times, so expected positions can be worked out from the sample rate. The
// first half covers the default method, with fixed 3 s patterns at 6144 Hz; the tests after
// chimeIn cover the spectrum method, where the length is chosen and positions count at the
// recording's own rate.
constexpr size_t N = PATTERN_SAMPLES;

// Sorted because a directory is listed in no defined order. Each tool run leaves out.txt and
// err.txt in the directory, so expected listings have to include them.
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

  // 13.25 s in samples: 13 * 6144 + 1536 = 81408. Whole numbers keep the position exact.
  const size_t at = 13 * SAMPLE_RATE + SAMPLE_RATE / 4;
  const std::string file = readWhole(dir / "bell.wav");
  // Fatal on purpose: the header comparison and the fixed-size span taken from these samples
  // further down need a file of full length.
  ASSERT_EQ(file.size(), BLOCK_FILE_BYTES);
  EXPECT_EQ(file.substr(0, WAV_HEADER_SIZE),
            std::string(WAV_HEADER_TEMPLATE.begin(), WAV_HEADER_TEMPLATE.end()));
  // The file was read as char; converting each one to uint8_t keeps its bit pattern, so values of
  // 128 and more survive where char is signed.
  const std::vector<uint8_t> samples(file.begin() + WAV_HEADER_SIZE, file.end());
  EXPECT_EQ(samples, std::vector<uint8_t>(source.begin() + at, source.begin() + at + N));

  // Rounds up to the first block that starts at or after the cut: (81408 + 18431) / 18432 = 5. The
  // pattern ends at sample 99840, inside block 5, so blocks 4 and 5 together hold all of it. The
  // cut must not be at 0, or there would be no older block to point to.
  const size_t block = (at + N - 1) / N;
  engine::ZeroBitTable table{};
  // The table has to be filled before correlateOne, which is handed it to work with.
  engine::buildZeroBitTable(table);
  auto areas = std::make_unique<engine::SlopeBitAreas>();
  // The comparison spans two neighbouring blocks, and their order matters: the one before the
  // block just completed goes into the older area.
  areas->olderBlockBits = detect::blockSlopeBits(
      std::span<const uint8_t, PATTERN_SAMPLES>(source.data() + (block - 1) * N, N));
  areas->newestBlockBits = detect::blockSlopeBits(
      std::span<const uint8_t, PATTERN_SAMPLES>(source.data() + block * N, N));
  // Prepared from the samples read back out of the file, not from the source, so the expected
  // value also depends on what the tool wrote.
  areas->patternBits[0] =
      detect::preparePattern(std::span<const uint8_t, PATTERN_SAMPLES>(samples.data(), N)).bits;
  engine::SimilarityAccumulators accumulators{};
  engine::correlateOne(*areas, table, accumulators);
  // Slot 0 belongs to patternBits[0], the one pattern set above.
  const uint16_t programValue = engine::similarityPercent(accumulators.slots[0]);
  EXPECT_GE(programValue, 27);

  const ToolRun scan = runScan(dir, cat("--format csv --no-header ", quoted(dir / "bell.wav"), " ",
                                        quoted(dir / "source.wav")));
  ASSERT_EQ(scan.exitCode, 0) << scan.err;
  // The whole line is compared, so the scanner must agree on times, value, block and sample at
  // once. With the numbers above it is 1,bell,13.250,16.250, then the value, then 5 and 81408.
  EXPECT_EQ(scan.out, cat("1,bell,13.250,16.250,", programValue, ",", block, ",", at, "\n"));
}

TEST(PatternTool, FindProposesTheStretchWithTheMostSignal) {
  ScratchDirectory dir;
  // 128 is silence in unsigned 8-bit sound, so the 3 s of noise copied in at 7.5 s are the only
  // signal in the 20 s.
  std::vector<uint8_t> source(20 * SAMPLE_RATE, 128);
  const std::vector<uint8_t> burst = testing::noise(N, 6);
  std::copy(burst.begin(), burst.end(), source.begin() + 7 * SAMPLE_RATE + SAMPLE_RATE / 2);
  testing::writeCardWav(dir / "burst.wav", source);
  testing::writeCardWav(dir / "silence.wav", std::vector<uint8_t>(5 * SAMPLE_RATE, 128));

  const ToolRun found = runPatternTool(dir, cat(quoted(dir / "burst.wav"), " --find"));
  ASSERT_EQ(found.exitCode, 0) << found.err;
  const size_t from = found.out.find("3 s from ");
  ASSERT_NE(from, std::string::npos) << found.out;
  // The text searched for is 9 characters long, so the number starts at from + 9, and stod stops
  // at the first character that is no part of it. The tolerance of 0.002 s is about 12 samples.
  EXPECT_NEAR(std::stod(found.out.substr(from + 9)), 7.5, 0.002) << found.out;
  EXPECT_EQ(entries(dir),
            (std::vector<std::string>{"burst.wav", "err.txt", "out.txt", "silence.wav"}))
      << "--find alone writes nothing";

  const ToolRun written =
      runPatternTool(dir, cat(quoted(dir / "burst.wav"), " --find -o ", quoted(dir / "p.wav")));
  EXPECT_EQ(written.exitCode, 0) << written.err;
  EXPECT_EQ(std::filesystem::file_size(dir / "p.wav"), BLOCK_FILE_BYTES);

  // Finding nothing is status 1 and not 2: the recording was read properly, and the explanation
  // goes to standard output as a result.
  const ToolRun nothing = runPatternTool(dir, cat(quoted(dir / "silence.wav"), " --find"));
  EXPECT_EQ(nothing.exitCode, 1) << nothing.err;
  EXPECT_NE(nothing.out.find("carry enough signal"), std::string::npos) << nothing.out;
  EXPECT_NE(
      nothing.out.find("it is silent (every sample is 128): 0 of 18432 samples rise, 4833 are "
                       "needed"),
      std::string::npos)
      << nothing.out;
}

// The cut says where its sound begins; -q says nothing at all.
TEST(PatternTool, TheCutSaysWhereItsSoundBegins) {
  ScratchDirectory dir;
  // Hiss of a step, and a 660 Hz tone from 7 s to 12 s.
  std::vector<uint8_t> source = testing::noise(15 * SAMPLE_RATE, 9);
  // The remainder is 0 to 2, which leaves 127, 128 or 129: a hiss of one step around the midpoint.
  for (uint8_t& sample : source) sample = static_cast<uint8_t>(127 + sample % 3);
  for (size_t i = 7 * SAMPLE_RATE; i < 12 * SAMPLE_RATE; ++i) {
    // The sum stays between 67 and 189 and so fits a byte. At 7 s the tone has gone through 660 *
    // 7 whole cycles, so it begins at a zero crossing without a jump.
    source[i] = static_cast<uint8_t>(std::lround(
        source[i] +
        60 * std::sin(2 * std::numbers::pi * 660 * static_cast<double>(i) / SAMPLE_RATE)));
  }
  testing::writeCardWav(dir / "jingle.wav", source);
  const std::string jingle = quoted(dir / "jingle.wav");
  const std::string out = quoted(dir / "p.wav");
  struct Case {
    std::string arguments;
    std::string said;
  };
  // The three cuts begin after, before and at the start of the tone: 7.441 - 7.000 gives 0.441 s
  // before the cut, and 7.000 - 6.5 gives 0.500 s into it. All write p.wav, so the later two need
  // --force and the order of the cases matters.
  const Case cases[] = {
      {cat(jingle, " --at 7.441 -o ", out),
       "The sound in it begins 0.441 s before the cut, at 7.000 s (0:00:07.000): --at 7.000 "
       "cuts it from its beginning."},
      {cat(jingle, " --at 6.5 --force -o ", out),
       "The sound in it begins 0.500 s into the cut, at 7.000 s (0:00:07.000)."},
      {cat(jingle, " --at 7 --force -o ", out), "The sound in it begins with the cut."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.arguments);
    const ToolRun run = runPatternTool(dir, c.arguments);
    EXPECT_NE(run.out.find(c.said), std::string::npos) << run.out << run.err;
  }
  const ToolRun quiet = runPatternTool(dir, cat(jingle, " --find -q -o ", quoted(dir / "q.wav")));
  EXPECT_EQ(quiet.exitCode, 0) << quiet.err;
  EXPECT_EQ(quiet.out, "");
  EXPECT_EQ(quiet.err, "");
  EXPECT_EQ(std::filesystem::file_size(dir / "q.wav"), BLOCK_FILE_BYTES);
  // A cut at 13 s would end at 16 s, past the 15 s of sound, so this run must fail with standard
  // output still empty.
  const ToolRun nothing =
      runPatternTool(dir, cat(jingle, " --at 13 -q -o ", quoted(dir / "r.wav")));
  EXPECT_EQ(nothing.exitCode, 2);
  EXPECT_EQ(nothing.out, "");
}

TEST(PatternTool, AnExistingFileIsReplacedOnlyWithForceAndNothingIsLeftBehind) {
  ScratchDirectory dir;
  testing::writeCardWav(dir / "source.wav", testing::noise(4 * N, 7));
  const std::string target = quoted(dir / "pattern1.wav");
  ASSERT_EQ(runPatternTool(dir, cat(quoted(dir / "source.wav"), " --at 0 -o ", target)).exitCode,
            0);
  // Kept so that the refused run can be shown to leave the old content as it was, byte for byte.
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
  // The second cut starts 6144 samples later in the noise, so equal content would mean that the
  // file was not replaced.
  EXPECT_NE(second, first);
  // The full listing is compared, so a temporary file left by any of the three runs would show up
  // here.
  EXPECT_EQ(entries(dir),
            (std::vector<std::string>{"err.txt", "out.txt", "pattern1.wav", "source.wav"}));
}

TEST(PatternTool, RefusalsAndMistakesExitWithStatus2AndOneClearLine) {
  ScratchDirectory dir;
  // 12 s, silent except for noise from 6 s to 9 s. The cut at 0.5 s therefore meets pure silence,
  // while the one at 6 s is good and can fail only on its missing folder.
  std::vector<uint8_t> quietThenNoise(4 * N, 128);
  const std::vector<uint8_t> loud = testing::noise(N, 8);
  std::copy(loud.begin(), loud.end(), quietThenNoise.begin() + 2 * N);
  testing::writeCardWav(dir / "source.wav", quietThenNoise);
  const std::string source = quoted(dir / "source.wav");
  const std::string out = quoted(dir / "new.wav");
  // Two seconds of sound: no 3 s to take, from anywhere.
  testing::writeCardWav(dir / "short.wav",
                        std::vector<uint8_t>(loud.begin(), loud.begin() + 2 * N / 3));
  struct Case {
    std::string arguments;
    std::vector<std::string> messageParts;
  };
  // No case may write new.wav, so each starts without it and an existing target cannot hide the
  // cause being tested. A start at 10 s would need 13 s of sound; with 12 s the latest start is
  // 9.000 s.
  const Case cases[] = {
      {cat(source, " --at 0.5 -o ", out),
       {"the 3 s from 0.500 s (0:00:00.500)", "is refused: it is silent",
        "only 0 of its 18432 samples rise", "4833 are needed"}},
      {cat(source, " --at 10 -o ", out),
       {"12.000 s long", "do not fit", "latest start is 9.000 s"}},
      {cat(quoted(dir / "short.wav"), " --at 0 -o ", out), {"2.000 s long, a pattern is 3 s"}},
      {cat(quoted(dir / "short.wav"), " --find"), {"2.000 s long, a pattern is 3 s"}},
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
    // Refusals go to standard error alone, which leaves standard output empty for whatever reads
    // it.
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

// The spectrum method's patterns: cut at the recording's own rate from --at with
// --length, or --find for the loudest sound, the quiet ends cut away, and found by
// kelvarin-scan --method spectrum where they were cut; what cannot work is refused
// with the reason.
std::vector<short> chimeIn(double seconds, int rate, double at) {
  // Builds `seconds` of faint hiss with three decaying notes that start at `at`, 0.2 s apart, at
  // 523.3, 653.3 and 783.3 Hz. The same call at another rate gives the same chime, which lets one
  // recording's pattern be looked for in another.
  std::vector<short> frames(static_cast<size_t>(seconds * rate), 0);
  // A fixed seed gives the same hiss on every run, so the expected positions do not vary.
  std::mt19937 random(3);
  std::normal_distribution<double> hiss(0, 3);
  for (size_t i = 0; i < frames.size(); ++i) {
    const double t = static_cast<double>(i) / rate - at;
    double value = hiss(random);
    // Before the chime t is negative and the loop does not run, which leaves hiss alone.
    for (int n = 0; n < 3 && t >= 0; ++n) {
      // Time since this note began; it is negative until then, and the note is left out. Each sine
      // starts at phase 0, so its first sample adds nothing to the hiss.
      const double local = t - 0.2 * n;
      if (local >= 0) {
        value += 9000 * std::sin(2 * M_PI * (523.3 + 130 * n) * local) * std::exp(-local / 0.12);
      }
    }
    // Clamped before the cast, because converting a double outside the range of short is
    // undefined.
    frames[i] = static_cast<short>(std::clamp(value, -32767.0, 32767.0));
  }
  return frames;
}

TEST(PatternTool, CutsASpectrumPatternAtTheRecordingsRateAndTheScannerFindsItThere) {
  ScratchDirectory dir;
  const int rate = 22050;
  testing::writeSndfile(dir / "source.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_16, rate, 1,
                        chimeIn(6.0, rate, 2.5));
  // The cut covers 2.4 s to 3.9 s, so it starts 0.1 s ahead of the chime at 2.5 s and gives the
  // tool a quiet end to remove.
  const ToolRun cut =
      runPatternTool(dir, cat("--method spectrum ", quoted(dir / "source.wav"),
                              " --at 2.4 --length 1.5 -o ", quoted(dir / "chime.wav")));
  ASSERT_EQ(cut.exitCode, 0) << cut.err;
  EXPECT_NE(cut.out.find("at 22050 Hz"), std::string::npos) << cut.out;
  const ToolRun found =
      runPatternTool(dir, cat("--method spectrum ", quoted(dir / "source.wav"), " --find"));
  EXPECT_EQ(found.exitCode, 0) << found.err;
  EXPECT_NE(found.out.find("from 2.500 s"), std::string::npos) << found.out;

  const ToolRun scan =
      runScan(dir, cat("--method spectrum --format csv --no-header ", quoted(dir / "chime.wav"),
                       " ", quoted(dir / "source.wav")));
  ASSERT_EQ(scan.exitCode, 0) << scan.err;
  // Without a header the single row is the find itself. Its last field, after the final comma, is
  // the start sample: 2.5 s at 22050 Hz is 55125, with one sample allowed either way.
  const std::vector<std::string> rows = lines(scan.out);
  ASSERT_EQ(rows.size(), 1u) << scan.out;
  // The cut began at 2.4 s; its quiet start (the hiss) is cut away up to the chime.
  EXPECT_EQ(rows[0].rfind("1,chime,2.500,", 0), 0u) << rows[0];
  // start_sample: the chime's first sample that the cut kept (its very first is 0).
  EXPECT_NEAR(std::stoll(rows[0].substr(rows[0].rfind(',') + 1)), 2.5 * rate, 1);
  // JSON lines: positions at the recording's own rate, which the metadata says.
  const ToolRun json =
      runScan(dir, cat("--method spectrum --format jsonl ", quoted(dir / "chime.wav"), " ",
                       quoted(dir / "source.wav")));
  ASSERT_EQ(json.exitCode, 0) << json.err;
  const std::vector<std::string> records = lines(json.out);
  // One metadata record and one occurrence; fatal because both are indexed below.
  ASSERT_EQ(records.size(), 2u) << json.out;
  const tools::Json metadata = tools::Json::parse(records[0])["metadata"];
  EXPECT_EQ(metadata["method"], "spectrum");
  EXPECT_EQ(metadata["sample_rate"], rate);
  // A block is 3 s at the recording's own rate, here 66150 samples, and not the 18432 of the
  // default method.
  EXPECT_EQ(metadata["block_samples"], 3 * rate);
  // No --threshold was given, so this is the value the spectrum method uses by itself.
  EXPECT_EQ(metadata["threshold"], 55);
  // Both formats must name the same sample, so the json number is compared with the one read from
  // the csv row.
  EXPECT_EQ(tools::Json::parse(records[1])["start_sample"],
            std::stoll(rows[0].substr(rows[0].rfind(',') + 1)));
  // Of several recordings, each at its own rate: no one rate for the positions.
  testing::writeSndfile(dir / "other.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_16, 48000, 1,
                        chimeIn(5.0, 48000, 1.25));
  const ToolRun both =
      runScan(dir, cat("--method spectrum --format jsonl -p ", quoted(dir / "chime.wav"), " ",
                       quoted(dir / "source.wav"), " ", quoted(dir / "other.wav")));
  ASSERT_EQ(both.exitCode, 0) << both.err;
  const std::vector<std::string> all = lines(both.out);
  ASSERT_EQ(all.size(), 3u) << both.out;
  EXPECT_TRUE(tools::Json::parse(all[0])["metadata"]["sample_rate"].is_null());
  // Records follow the order of the recordings: metadata, the find in source.wav, then the one in
  // other.wav. Its chime starts at 1.25 * 48000 = 60000, and one sample at 16 kHz is three at 48
  // kHz, hence the tolerance of 3.
  const tools::Json second = tools::Json::parse(all[2]);
  EXPECT_EQ(second["file"], (dir / "other.wav").string());
  // To a sample at the 16 kHz it is compared at.
  EXPECT_NEAR(second["start_sample"].get<double>(), 1.25 * 48000, 3);
  EXPECT_EQ(second["start_seconds"], 1.25);
}

TEST(PatternTool, RefusesASpectrumPatternThatCannotWorkWithTheReason) {
  ScratchDirectory dir;
  // 32000 zero frames at 16 kHz make 2 s of signed 16-bit silence.
  testing::writeSndfile(dir / "quiet.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_16, 16000, 1,
                        std::vector<short>(32000, 0));
  const ToolRun silent = runPatternTool(dir, cat("--method spectrum ", quoted(dir / "quiet.wav"),
                                                 " --at 0 -o ", quoted(dir / "p.wav")));
  EXPECT_EQ(silent.exitCode, 2);
  EXPECT_NE(silent.err.find("is silent"), std::string::npos) << silent.err;
  EXPECT_FALSE(std::filesystem::exists(dir / "p.wav"));
  // The limit on --length must be the reported cause, although the file is also silent and far
  // shorter than 11 s.
  const ToolRun tooLong =
      runPatternTool(dir, cat("--method spectrum ", quoted(dir / "quiet.wav"),
                              " --at 0 --length 11 -o ", quoted(dir / "p.wav")));
  EXPECT_EQ(tooLong.exitCode, 2);
  EXPECT_NE(tooLong.err.find("--length must be 0.1 to 10 seconds"), std::string::npos);
  // Without --method spectrum the pattern length is fixed, so --length is refused as an option.
  // The file would fail for its 2 s as well, but the message has to be about the option.
  const ToolRun slopeLength = runPatternTool(
      dir, cat(quoted(dir / "quiet.wav"), " --at 0 --length 2 -o ", quoted(dir / "p.wav")));
  EXPECT_EQ(slopeLength.exitCode, 2);
  EXPECT_NE(slopeLength.err.find("--length is for --method spectrum"), std::string::npos);
}

}  // namespace
}  // namespace kelvarin
