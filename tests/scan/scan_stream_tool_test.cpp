// kelvarin-scan reading its recording in pieces: the same report, byte for byte,
// whatever the threads and whether the recording comes from a file, standard input
// or a pipe, in the card's format or as raw PCM; progress only on a terminal.

#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <string>
#include <vector>

#include "common/progress_line.hpp"
#include "common/report_formats.hpp"
#include "common/scan_pipeline.hpp"
#include "support/sound_files.hpp"
#include "support/tmux_pane.hpp"
#include "tool_run.hpp"

namespace kelvarin {
namespace {

using testing::cat;
using testing::lines;
using testing::quoted;
using testing::runScan;
using testing::ScratchDirectory;
using testing::ToolRun;

constexpr size_t BLOCK = PATTERN_SAMPLES;

void writeBytes(const std::filesystem::path& path, const void* data, size_t size) {
  std::ofstream(path, std::ios::binary)
      .write(static_cast<const char*>(data), static_cast<std::streamsize>(size));
}

// Forty blocks and a tail (three segments, the last short), with the three patterns
// planted across the first segment's end, on the third's start and inside the first.
class StreamedRecording : public ::testing::Test {
 protected:
  void SetUp() override {
    recording = testing::noise(40 * BLOCK + 1234, 50);
    const size_t places[] = {tools::SEGMENT_BLOCKS * BLOCK - 4000,
                             2 * tools::SEGMENT_BLOCKS * BLOCK, 5 * BLOCK + 77};
    for (size_t p = 0; p < 3; ++p) {
      const std::vector<uint8_t> pattern = testing::noise(BLOCK, 60 + static_cast<uint32_t>(p));
      std::copy(pattern.begin(), pattern.end(),
                recording.begin() + static_cast<std::ptrdiff_t>(places[p]));
      testing::writeCardWav(dir / cat("p", p + 1, ".wav"), pattern);
    }
    testing::writeCardWav(dir / "recording.wav", recording);
  }

  std::string patterns() const {
    return cat(quoted(dir / "p1.wav"), " ", quoted(dir / "p2.wav"), " ", quoted(dir / "p3.wav"));
  }

  ScratchDirectory dir;
  std::vector<uint8_t> recording;
};

std::string replaceAll(std::string text, const std::string& from, const std::string& to) {
  for (size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size())) {
    text.replace(at, from.size(), to);
  }
  return text;
}

// Against one thread on the file: more threads, standard input from the file and
// from a pipe, and the samples as raw PCM; every format and report kind. A report
// from standard input names its recording "-" and is otherwise the same.
TEST_F(StreamedRecording, EveryReportIsTheSameAtEveryThreadCountAndFromStandardInput) {
  const std::string file = quoted(dir / "recording.wav");
  writeBytes(dir / "recording.u8", recording.data(), recording.size());
  const std::string scan = quoted(testing::toolPath(testing::SCAN_TOOL));
  struct Source {
    std::string command;  // OPTIONS stands for the format and report options
    bool standardInput;
  };
  const Source sources[] = {
      {cat(scan, " OPTIONS --threads 2 ", patterns(), " ", file), false},
      {cat(scan, " OPTIONS --threads 3 ", patterns(), " ", file), false},
      {cat(scan, " OPTIONS --threads 8 ", patterns(), " ", file), false},
      {cat(scan, " OPTIONS --threads 15 ", patterns(), " ", file), false},
      {cat(scan, " OPTIONS --threads 1 ", patterns(), " - < ", file), true},
      {cat(scan, " OPTIONS --threads 15 ", patterns(), " - < ", file), true},
      {cat("cat ", file, " | ", scan, " OPTIONS --threads 3 ", patterns(), " -"), true},
      {cat("cat ", quoted(dir / "recording.u8"), " | ", scan,
           " OPTIONS --raw u8:6144:1 --threads 15 ", patterns(), " -"),
       true},
  };
  for (const tools::OutputFormatEntry& format : tools::OUTPUT_FORMATS) {
    for (const tools::ReportKindEntry& report : tools::REPORT_KINDS) {
      const std::string options = cat("--format ", format.word, " --report ", report.word);
      SCOPED_TRACE(options);
      const ToolRun reference = runScan(dir, cat(options, " --threads 1 ", patterns(), " ", file));
      ASSERT_EQ(reference.exitCode, 0) << reference.err;
      EXPECT_TRUE(reference.err.empty()) << "no progress off a terminal: " << reference.err;
      const std::string fromStandardInput =
          replaceAll(reference.out, (dir / "recording.wav").string(), "-");
      for (const Source& source : sources) {
        SCOPED_TRACE(source.command);
        const ToolRun run = runCommand(dir, replaceAll(source.command, "OPTIONS", options));
        EXPECT_EQ(run.exitCode, 0) << run.err;
        EXPECT_TRUE(run.err.empty()) << run.err;
        EXPECT_EQ(run.out, source.standardInput ? fromStandardInput : reference.out);
      }
    }
  }
}

// The card's samples as 16-bit and as float raw PCM convert back exactly, so they
// give the report of the card's own WAV; 44.1 kHz stereo as raw PCM gives the
// report of the same sound as a WAV stream.
TEST_F(StreamedRecording, RawPcmFormsOnStandardInput) {
  std::vector<int16_t> s16;
  std::vector<float> f32;
  for (const uint8_t sample : recording) {
    s16.push_back(static_cast<int16_t>((sample - 128) * 256));
    f32.push_back(static_cast<float>(sample - 128) / 128.0f);
  }
  writeBytes(dir / "recording.s16", s16.data(), s16.size() * sizeof(int16_t));
  writeBytes(dir / "recording.f32", f32.data(), f32.size() * sizeof(float));
  const std::string options = cat("--format csv --report blocks ", patterns(), " - < ");
  const ToolRun reference = runScan(dir, options + quoted(dir / "recording.wav"));
  ASSERT_EQ(reference.exitCode, 0) << reference.err;
  for (const auto& [form, file] :
       {std::pair{"s16le:6144:1", "recording.s16"}, std::pair{"f32le:6144:1", "recording.f32"}}) {
    SCOPED_TRACE(form);
    const ToolRun run = runScan(dir, cat("--raw ", form, " ", options, quoted(dir / file)));
    EXPECT_EQ(run.exitCode, 0) << run.err;
    EXPECT_EQ(run.out, reference.out);
  }

  std::vector<short> stereo = {};
  const std::vector<uint8_t> bytes = testing::noise(44100 * 2 * 2 * 20, 70);
  for (size_t i = 0; i + 1 < bytes.size(); i += 2) {
    stereo.push_back(static_cast<short>((bytes[i] - 128) * 64 + bytes[i + 1] % 64));
  }
  testing::writeSndfile(dir / "music.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_16, 44100, 2, stereo);
  writeBytes(dir / "music.s16", stereo.data(), stereo.size() * sizeof(short));
  const ToolRun wav = runScan(dir, options + quoted(dir / "music.wav"));
  const ToolRun raw = runScan(dir, cat("--raw s16le:44100:2 ", options, quoted(dir / "music.s16")));
  EXPECT_EQ(lines(wav.out).size(), 1u + 20u / 3u) << wav.err;
  EXPECT_EQ(raw.out, wav.out) << raw.err;
}

TEST(ProgressText, SaysWhereHowFastAndHowLong) {
  EXPECT_EQ(tools::progressText(6144 * 60, 6144 * 600, 0.5),
            "0:01:00 of 0:10:00 (10 %), 120x real time, 0:00:05 left");
  EXPECT_EQ(tools::progressText(6144 * 3600 * 9, std::nullopt, 3.0), "9:00:00, 10800x real time");
  // A header that announced too little: no share, no time left.
  EXPECT_EQ(tools::progressText(6144 * 20, 6144 * 10, 1.0), "0:00:20, 20x real time");
  EXPECT_EQ(tools::progressText(0, 6144 * 10, 0.0), "0:00:00 of 0:00:10 (0 %)");
}

// A pipe that stops for a while keeps the scan waiting; meanwhile a terminal shows
// how far it has come, and the line is gone when the report is written. With
// --no-progress, never, and the report is the same.
TEST_F(StreamedRecording, ProgressIsShownOnATerminalUnlessQuiet) {
  if (!testing::tmuxInstalled()) GTEST_SKIP() << "tmux is not installed";
  for (const bool quiet : {false, true}) {
    SCOPED_TRACE(quiet ? "--no-progress" : "progress");
    // A directory for each pane: the pane leaves its exit status there.
    const std::filesystem::path paneDirectory = dir / (quiet ? "quiet" : "shown");
    std::filesystem::create_directory(paneDirectory);
    const std::filesystem::path report = paneDirectory / "report.txt";
    testing::PaneSetup setup;
    setup.directory = paneDirectory;
    setup.columns = 100;
    setup.rows = 5;
    setup.shellCommand = cat("(cat ", quoted(dir / "recording.wav"), "; sleep 3) | ",
                             quoted(testing::toolPath(testing::SCAN_TOOL)),
                             quiet ? " --no-progress " : " ", patterns(), " - > ", quoted(report));
    testing::TmuxPane pane(setup);
    ASSERT_TRUE(pane.started());
    bool shown = false;
    const bool ended = pane.eventually([&] {
      shown = shown || pane.screen().find("x real time") != std::string::npos;
      return !pane.exitStatus().empty();
    });
    ASSERT_TRUE(ended);
    EXPECT_EQ(shown, !quiet) << pane.screen();
    EXPECT_EQ(pane.screen().find("real time"), std::string::npos) << pane.screen();
    EXPECT_EQ(pane.exitStatus(), "0");
    EXPECT_NE(testing::readWhole(report).find("Summary (40 blocks of 3 s"), std::string::npos)
        << testing::readWhole(report);
  }
}

// Standard input left on the terminal would wait for sound that no one can type.
TEST_F(StreamedRecording, StandardInputOnATerminalIsRefused) {
  if (!testing::tmuxInstalled()) GTEST_SKIP() << "tmux is not installed";
  testing::PaneSetup setup;
  setup.directory = dir.path();
  setup.columns = 120;
  // The pane may go as soon as the program has ended: a moment's wait afterwards, so
  // that the message is there to be read.
  setup.shellCommand = cat(quoted(testing::toolPath(testing::SCAN_TOOL)), " ",
                           quoted(dir / "p1.wav"), " -; status=$?; sleep 2; exit $status");
  testing::TmuxPane pane(setup);
  ASSERT_TRUE(pane.started());
  EXPECT_TRUE(pane.shows("kelvarin-scan: standard input is a terminal")) << pane.screen();
  EXPECT_TRUE(pane.endsWith(2));
}

}  // namespace
}  // namespace kelvarin
