/*
 * Runs the scan tool on small sound files made for the purpose and checks its exit status,
 * standard output and standard error. Most tests share a fixture that plants two of three noise
 * patterns at known places in a noise recording, so the blocks, start times and sample numbers a
 * report should hold can be worked out beforehand. Scores are seldom written as constants: they
 * are bounded by thresholds, or taken from a second report of the same recording. One test
 * bypasses the tool and repeats the comparison block by block with the engine. The last test feeds
 * bad arguments and files and expects status 2, a message and no report.
 */
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "base/printable_text.hpp"
#include "base/random_words.hpp"
#include "common/json_text.hpp"
#include "common/report_formats.hpp"
#include "detect/batch_scan.hpp"
#include "engine/agreement_kernels.hpp"
#include "engine/similarity_score.hpp"
#include "support/sound_files.hpp"
#include "tool_run.hpp"

namespace kelvarin {
namespace {

using testing::cat;
using testing::lines;
using testing::quoted;
using testing::runScan;
using testing::ScratchDirectory;
using testing::ToolRun;
using tools::Json;

// A CSV row's cells (of rows without quoted commas).
std::vector<std::string> fields(const std::string& row) {
  // Empty cells between two commas are kept, but getline yields nothing after a trailing comma, so
  // a row ending in an empty cell comes out one short. Tests that count cells from the back rely
  // on the last column being filled.
  std::vector<std::string> cells;
  std::stringstream cellsOf(row);
  for (std::string cell; std::getline(cellsOf, cell, ',');) cells.push_back(cell);
  return cells;
}

// A noise recording of eight blocks and a little more, with pattern A copied in at
// the start of block 2 and pattern B across blocks 4 and 5 (7,000 samples into 4).
class PlantedPatterns : public ::testing::Test {
 protected:
  // 18,432 samples, which is 3 s at the card's 6,144 samples a second. Block b therefore starts at
  // 3 * b seconds.
  static constexpr size_t BLOCK = PATTERN_SAMPLES;
  // 4 * 18,432 + 7,000 = 80,728, deliberately off the block grid. The pattern ends at sample
  // 99,160, which is 7,000 samples into block 5.
  static constexpr size_t B_START = 4 * BLOCK + 7000;

  // Each sound gets a different second argument to noise(), so that the patterns resemble neither
  // one another nor the recording around them. Pattern C is written to a file but not copied into
  // the recording, which makes it the control that must not be found. The copies have to be made
  // before recording.wav is written.
  void SetUp() override {
    patternA = testing::noise(BLOCK, 10);
    patternB = testing::noise(BLOCK, 20);
    patternC = testing::noise(BLOCK, 30);
    recording = testing::noise(8 * BLOCK + 1000, 40);
    std::copy(patternA.begin(), patternA.end(), recording.begin() + 2 * BLOCK);
    std::copy(patternB.begin(), patternB.end(), recording.begin() + B_START);
    testing::writeCardWav(dir / "a.wav", patternA);
    testing::writeCardWav(dir / "b.wav", patternB);
    testing::writeCardWav(dir / "c.wav", patternC);
    testing::writeCardWav(dir / "recording.wav", recording);
  }

  // The patterns come first and the recording last, as the tool expects without -p. The order a,
  // b, c also fixes the column order and the pattern numbers 1 to 3 that the tests index by.
  std::string files() const {
    return cat(quoted(dir / "a.wav"), " ", quoted(dir / "b.wav"), " ", quoted(dir / "c.wav"), " ",
               quoted(dir / "recording.wav"));
  }

  ScratchDirectory dir;
  // Kept after SetUp so that a test can hand the same samples straight to the detector and compare
  // without going through a WAV file.
  std::vector<uint8_t> patternA, patternB, patternC, recording;
};

// Reads the block report row by row. The number b of the loop is both the expected block number
// and, with one added for the header, the index of its row.
TEST_F(PlantedPatterns, CsvMarksTheBlocksWherePatternsWerePlanted) {
  const ToolRun run = runScan(dir, cat("--format csv --report blocks --threads 1 ", files()));
  ASSERT_EQ(run.exitCode, 0) << run.err;
  const std::vector<std::string> rows = lines(run.out);
  ASSERT_EQ(rows.size(), 1u + 8u);  // the trailing 1,000 samples are not scored
  EXPECT_EQ(rows[0],
            "block,start_seconds,a,b,c,coincidence_a,coincidence_b,coincidence_c,"
            "best_offset_seconds_a,best_offset_seconds_b,best_offset_seconds_c,start_sample,"
            "before_start");
  for (size_t b = 0; b < 8; ++b) {
    SCOPED_TRACE(rows[b + 1]);
    unsigned block = 0, a = 0, bValue = 0, c = 0;
    double start = 0;
    // Demanding five conversions makes sure the first five cells are plain numbers in this order;
    // otherwise the checks below would run on the zeros the variables start with.
    ASSERT_EQ(std::sscanf(rows[b + 1].c_str(), "%u,%lf,%u,%u,%u", &block, &start, &a, &bValue, &c),
              5);
    EXPECT_EQ(block, b);
    const size_t first = rows[b + 1].find(',');
    // The start time is compared as text because the %lf above would accept 6 or 6.0 as well. For
    // block 2 the cell between the first two commas must be exactly 6.000.
    EXPECT_EQ(rows[b + 1].substr(first + 1, rows[b + 1].find(',', first + 1) - first - 1),
              (std::ostringstream() << 3 * b << ".000").str());
    const std::vector<std::string> cells = fields(rows[b + 1]);
    // Counted from the end, since the number of cells before start_sample grows with the number of
    // patterns.
    EXPECT_EQ(cells[cells.size() - 2], std::to_string(b * BLOCK));
    EXPECT_EQ(cells.back(), b == 0 ? "true" : "false");  // before_start
    // Pattern A is the whole of block 2; B starts in block 4 and is whole only in
    // the live stream of block 5. The block after each still sees its pattern one
    // bit off, which the slope bits of smoothed sound nearly repeat, so it is left
    // out; unrelated noise stays in single figures.
    if (b == 2) {
      // Well above the default threshold of 27: the pattern lines up exactly with the block, so a
      // score only just over the threshold would already point to a loss of precision.
      EXPECT_GE(a, 40u);
    }
    if (b != 2 && b != 3) {
      EXPECT_LT(a, 27u);
    }
    // B is held only to the default threshold, not to 40 as A is, because it starts 7,000 samples
    // into a block and not on its boundary.
    if (b == 5) {
      EXPECT_GE(bValue, 27u);
    }
    if (b != 5 && b != 6) {
      EXPECT_LT(bValue, 27u);
    }
    EXPECT_LT(c, 27u);
  }
}

// The reference is the output of one thread with the kernel left to the tool. The whole output is
// compared, so a changed digit, a missing row or rows in another order would each fail.
TEST_F(PlantedPatterns, ValuesDoNotDependOnThreadsOrKernelImplementation) {
  for (const char* report : {"--report blocks", "--report occurrences"}) {
    SCOPED_TRACE(report);
    const ToolRun reference = runScan(dir, cat("--format csv --threads 1 ", report, " ", files()));
    ASSERT_EQ(reference.exitCode, 0) << reference.err;
    const std::string variants[] = {
        {"--threads 3"},
        {"--threads 8 --kernel portable"},
        {"--threads 8 --kernel direct"},
    };
    for (const std::string& options : variants) {
      SCOPED_TRACE(options);
      const ToolRun run = runScan(dir, cat("--format csv ", report, " ", options, " ", files()));
      EXPECT_EQ(run.exitCode, 0) << run.err;
      EXPECT_EQ(run.out, reference.out);
    }
  }
}

TEST_F(PlantedPatterns, TextAndJsonLinesReportTheCoincidences) {
  // A single pattern, so the text has one line of coincidences and the JSON arrays hold one
  // element.
  const std::string one = cat(quoted(dir / "a.wav"), " ", quoted(dir / "recording.wav"));
  const ToolRun text = runScan(dir, cat("--blocks ", one));
  ASSERT_EQ(text.exitCode, 0) << text.err;
  EXPECT_NE(text.out.find("8 blocks of 3 s, last 1000 samples not scored"), std::string::npos);
  // Two coincidences for one planted sound: block 2 holds it whole, and block 3 still reaches the
  // threshold because it is compared together with the block before it. The occurrences report is
  // the one that merges such neighbours.
  EXPECT_NE(text.out.find("  a: 2 at 0:00:06.000 (57), 0:00:09.000"), std::string::npos)
      << text.out;

  // A threshold of 99 lies above the 57 that block 2 scores, so nothing counts as found and the
  // status is 1. The block report is written in full all the same. Without the metadata record,
  // which --no-header leaves out, row 2 is block 2.
  const ToolRun json =
      runScan(dir, cat("--format jsonl --report blocks --no-header --threshold 99 ", one));
  ASSERT_EQ(json.exitCode, 1) << "nothing at or above 99: " << json.err;
  const std::vector<std::string> rows = lines(json.out);
  ASSERT_EQ(rows.size(), 8u);
  const Json block = Json::parse(rows[2]);
  EXPECT_EQ(block["block"], 2);
  EXPECT_EQ(block["start_seconds"], 6.0);
  EXPECT_EQ(block["start_sample"], 2 * BLOCK);
  EXPECT_EQ(block["coincidences"], Json::parse("[false]"));
  EXPECT_EQ(block["names"], Json::parse("[\"a\"]"));
}

// One row per planted sound: A from 6 s exactly, B from 80,728 samples (13.139 s),
// each with the value of the block that found it; C is nowhere.
TEST_F(PlantedPatterns, OccurrencesGiveEachSoundOnceWithItsStart) {
  const ToolRun values = runScan(dir, cat("--format csv --report blocks ", files()));
  ASSERT_EQ(values.exitCode, 0) << values.err;
  const std::vector<std::string> blockRows = lines(values.out);
  // Takes a score from the block report, so that the expected rows below need no fixed values. Row
  // 0 is the header, hence block + 1; two cells, block and start_seconds, come before the scores,
  // so the loop reads pattern + 3 cells and keeps the last. For valueOf(5, 1) that is the fourth
  // cell of block 5's row, the score of b.
  auto valueOf = [&](size_t block, size_t pattern) {
    std::stringstream row(blockRows[block + 1]);
    std::string field;
    for (size_t i = 0; i <= pattern + 2; ++i) std::getline(row, field, ',');
    return field;
  };

  const ToolRun csv = runScan(dir, cat("--format csv ", files()));
  ASSERT_EQ(csv.exitCode, 0) << csv.err;
  // B is reported with block 5, where it was recognised, although its start sample lies in block
  // 4. A has no second row for block 3, which also reaches the threshold. The end is the start
  // plus the 3 s of a pattern.
  EXPECT_EQ(csv.out, cat("pattern,name,start_seconds,end_seconds,value,block,start_sample\n",
                         "1,a,6.000,9.000,", valueOf(2, 0), ",2,", 2 * BLOCK, "\n",
                         "2,b,13.139,16.139,", valueOf(5, 1), ",5,", B_START, "\n"));

  const ToolRun json = runScan(dir, cat("--format jsonl ", files()));
  ASSERT_EQ(json.exitCode, 0) << json.err;
  const std::vector<std::string> records = lines(json.out);
  // One metadata record and two occurrences; c gets no record of its own, but is still listed
  // among the metadata's patterns.
  ASSERT_EQ(records.size(), 3u);
  const Json metadata = Json::parse(records[0])["metadata"];
  EXPECT_EQ(metadata["report"], "occurrences");
  EXPECT_EQ(metadata["recording"], (dir / "recording.wav").string());
  EXPECT_EQ(metadata["recording_sample_rate"], 6144);
  EXPECT_EQ(metadata["sample_rate"], 6144);
  EXPECT_EQ(metadata["block_samples"], 18432);
  EXPECT_EQ(metadata["threshold"], 27);
  EXPECT_EQ(metadata["method"], "slope");
  // Patterns are numbered from 1, so index 2 holds pattern 3. Its name is the file's name without
  // the extension, as no --name was given.
  EXPECT_EQ(
      metadata["patterns"][2],
      Json({{"pattern", 3}, {"name", "c"}, {"file", (dir / "c.wav").string()}, {"threshold", 27}}));
  // Compared as text and not as parsed JSON, which also fixes the order of the keys and the three
  // decimals of the times.
  EXPECT_EQ(records[2], cat("{\"pattern\":2,\"name\":\"b\",\"start_seconds\":13.139,"
                            "\"end_seconds\":16.139,\"value\":",
                            valueOf(5, 1), ",\"block\":5,\"start_sample\":", B_START, "}"));

  const ToolRun text = runScan(dir, files());
  ASSERT_EQ(text.exitCode, 0) << text.err;
  for (const std::string& part :
       {std::string("Summary (8 blocks of 3 s, last 1000 samples not scored):\n"),
        cat("a             6.000    0:00:06.000       9.000     ", valueOf(2, 0), "      2"),
        cat("b            13.139    0:00:13.139      16.139     ", valueOf(5, 1), "      5"),
        cat("  a: 1 occurrence, value ", valueOf(2, 0)), std::string("  c: not found")}) {
    EXPECT_NE(text.out.find(part), std::string::npos) << part << "\n" << text.out;
  }
}

// Several recordings in one run are one report, as kelvarin-archive's results are:
// each row of the formats for programs names its recording first, CSV names its
// columns once and JSON lines have one metadata record, which counts the recordings;
// every recording's block 0 leans on the made-up history; each gets a text report.
TEST_F(PlantedPatterns, SeveralRecordingsAreOneReportWhoseRowsNameTheirRecording) {
  // Exactly four blocks with no tail and no planted pattern. It adds nothing to the occurrence
  // rows, and its summary line must lack the remark about samples not scored.
  testing::writeCardWav(dir / "quiet.wav", testing::noise(4 * BLOCK, 50));
  // With -p the patterns are named explicitly, so the remaining file arguments are all recordings.
  // Without it only the last would be one.
  const std::string patterns = cat("-p ", quoted(dir / "a.wav"), " -p ", quoted(dir / "b.wav"));
  const std::string quiet = (dir / "quiet.wav").string(), loud = (dir / "recording.wav").string();
  const std::string both = cat(patterns, " ", quoted(quiet), " ", quoted(loud));

  const ToolRun alone = runScan(dir, cat("--format csv ", patterns, " ", quoted(loud)));
  const ToolRun csv = runScan(dir, cat("--format csv ", both));
  ASSERT_EQ(csv.exitCode, 0) << csv.err;
  // The expected output is built from the report of the loud recording alone: "file," goes before
  // the header and the path before each row. The quiet recording comes first on the command line
  // but contributes no line.
  std::string expected = "file," + lines(alone.out)[0] + "\n";
  for (size_t row = 1; row < lines(alone.out).size(); ++row) {
    expected += loud + "," + lines(alone.out)[row] + "\n";
  }
  EXPECT_EQ(csv.out, expected);

  const ToolRun json = runScan(dir, cat("--format jsonl ", both));
  ASSERT_EQ(json.exitCode, 0) << json.err;
  const std::vector<std::string> records = lines(json.out);
  ASSERT_EQ(records.size(), 3u);
  const Json metadata = Json::parse(records[0])["metadata"];
  std::vector<std::string> keys;
  for (const auto& [key, value] : metadata.items()) keys.push_back(key);
  // Compared as a list, so the order counts too. Where a single recording has "recording" and its
  // sample rate, several have only their number under "recordings".
  EXPECT_EQ(keys, (std::vector<std::string>{"report", "recordings", "sample_rate", "block_samples",
                                            "block_seconds", "threshold", "patterns", "method"}));
  EXPECT_EQ(metadata["recordings"], 2);
  for (size_t r = 1; r < records.size(); ++r) {
    const Json row = Json::parse(records[r]);
    EXPECT_EQ(row.begin().key(), "file");
    EXPECT_EQ(row["file"], loud);
  }

  const ToolRun blocks = runScan(dir, cat("--format csv --blocks ", both));
  ASSERT_EQ(blocks.exitCode, 0) << blocks.err;
  const std::vector<std::string> rows = lines(blocks.out);
  // One header, four rows for the quiet recording and eight for the loud one. Rows 1 to 4 and 5 to
  // 12 are told apart by this count below.
  ASSERT_EQ(rows.size(), 1u + 4 + 8);
  EXPECT_EQ(rows[0].rfind("file,block,start_seconds,a,b,", 0), 0u) << rows[0];
  for (size_t row = 1; row < rows.size(); ++row) {
    SCOPED_TRACE(rows[row]);
    const std::vector<std::string> cells = fields(rows[row]);
    EXPECT_EQ(cells[0], row <= 4 ? quiet : loud);
    // The block number is cell 1 here, because the file name has taken cell 0. Numbering starts
    // again with each recording, so rows 1 and 5 are the two block 0 rows.
    const bool firstBlock = cells[1] == "0";
    EXPECT_EQ(firstBlock, row == 1 || row == 5);
    EXPECT_EQ(cells.back(), firstBlock ? "true" : "false");
  }

  const ToolRun text = runScan(dir, both);
  ASSERT_EQ(text.exitCode, 0) << text.err;
  // The blank line separates the two reports. Its position splits the output, so that "not found"
  // is looked for only in the quiet recording's part and "1 occurrence" only in the loud one's.
  const size_t second = text.out.find("\n\nRecording: " + loud + "\n");
  ASSERT_NE(second, std::string::npos) << text.out;
  EXPECT_EQ(text.out.rfind("Recording: " + quiet + "\n", 0), 0u) << text.out;
  EXPECT_NE(text.out.substr(0, second).find("Summary (4 blocks of 3 s):\n  a: not found"),
            std::string::npos)
      << text.out;
  EXPECT_NE(text.out.find("  a: 1 occurrence", second), std::string::npos) << text.out;
}

TEST_F(PlantedPatterns, NamesAndThresholdsPerPatternAndTheExitStatus) {
  // Two names for three patterns: they go to the first two in order. The plain threshold applies
  // to all patterns, and the one for "second" overrides it, so B, planted but scoring below 99,
  // drops out and A's row alone remains.
  const ToolRun named =
      runScan(dir, cat("--format csv --no-header --name first --name second --threshold 30 "
                       "--threshold second=99 ",
                       files()));
  EXPECT_EQ(named.exitCode, 0) << named.err;
  const std::vector<std::string> rows = lines(named.out);
  ASSERT_EQ(rows.size(), 1u) << named.out;
  EXPECT_EQ(rows[0].rfind("1,first,6.000,9.000,", 0), 0u);

  // When nothing is found the header is still written, so a program reading the CSV gets an empty
  // table and not an empty file; the status 1 tells it the same.
  const ToolRun none = runScan(dir, cat("--format csv --threshold 99 ", files()));
  EXPECT_EQ(none.exitCode, 1) << none.err;
  EXPECT_EQ(none.out, "pattern,name,start_seconds,end_seconds,value,block,start_sample\n");

  // The threshold decides the block report's coincidence flags too.
  const ToolRun flags = runScan(dir, cat("--format csv --blocks --threshold a=99 ", files()));
  EXPECT_EQ(flags.exitCode, 0) << flags.err;
  EXPECT_EQ(lines(flags.out)[3].find("true,"), lines(flags.out)[3].npos) << lines(flags.out)[3];
  EXPECT_NE(lines(flags.out)[6].find(",false,true,false,"), std::string::npos)
      << lines(flags.out)[6];

  const ToolRun help = runScan(dir, "--help");
  EXPECT_EQ(help.exitCode, 0);
  EXPECT_NE(help.out.find("Exit status: 0 something was found"), std::string::npos);
}

// A pattern file whose name holds ESC, a C1 control and a byte that is not UTF-8:
// every report carries its name as \xNN, so each line is printable UTF-8 (and each
// JSON line parses); a --name like that is refused.
TEST_F(PlantedPatterns, NamesThatAreNotUtf8GivePrintableReports) {
  // A hex escape in a string literal runs on as long as hex digits follow. Here each one is ended
  // by a character that is none, such as [ or the dot, so the name gets exactly the bytes meant.
  const std::filesystem::path odd = dir / "a\x1b[2J\xc2\x9b\xff.wav";
  // A copy of pattern A, so it is found in the recording and the status is 0 in every combination
  // of format and report.
  std::filesystem::copy_file(dir / "a.wav", odd);
  for (const tools::OutputFormatEntry& format : tools::OUTPUT_FORMATS) {
    for (const tools::ReportKindEntry& report : tools::REPORT_KINDS) {
      SCOPED_TRACE(cat(format.word, " ", report.word));
      const ToolRun run = runScan(dir, cat("--format ", format.word, " --report ", report.word, " ",
                                           quoted(odd), " ", quoted(dir / "recording.wav")));
      ASSERT_EQ(run.exitCode, 0) << run.err;
      const std::string shown = "a\\x1b[2J\\xc2\\x9b\\xff";
      const bool json = format.format == tools::OutputFormat::JsonLines;
      // JSON has to escape the backslashes of the shown name once more, so the expected text is
      // taken from dump(), quotes included, rather than from the name as it stands.
      EXPECT_NE(run.out.find(json ? Json(shown).dump() : shown), std::string::npos) << run.out;
      for (const std::string& line : lines(run.out)) {
        // A line that is already printable passes through printableText unchanged; a raw control
        // character or stray byte would be replaced and make the two differ.
        EXPECT_EQ(base::printableText(line), line);
        if (json) {
          EXPECT_TRUE(Json::accept(line)) << line;
        }
      }
    }
  }
  // The shell's printf turns \033 into a real ESC before the tool sees the argument. The refusal
  // must in turn show it escaped, as \x1b followed by the b of the name.
  const ToolRun refused = runScan(dir, cat("--name \"$(printf 'a\\033b')\" ", quoted(dir / "a.wav"),
                                           " ", quoted(dir / "recording.wav")));
  EXPECT_EQ(refused.exitCode, 2);
  EXPECT_NE(refused.err.find("the name 'a\\x1bb' is refused"), std::string::npos) << refused.err;
}

// Beyond three, patterns are compared in groups of three per kernel run (and one
// alone): each still gets, block for block, what it gets among the first three.
TEST_F(PlantedPatterns, MoreThanThreePatternsAreEachScoredAsAmongThree) {
  const std::string a = quoted(dir / "a.wav"), b = quoted(dir / "b.wav"), c = quoted(dir / "c.wav");
  const ToolRun three = runScan(dir, cat("--format csv --report blocks --threads 1 ", files()));
  ASSERT_EQ(three.exitCode, 0) << three.err;
  // Seven patterns make two groups of three and one left alone. The sounds are mixed so that they
  // land in other positions than in files(). The explicit names are needed because repeated files
  // would otherwise share a name, which the tool refuses.
  const std::string sevenFiles =
      cat("--name c1 --name b1 --name c2 --name a --name c3 --name c4 --name b2 ", c, " ", b, " ",
          c, " ", a, " ", c, " ", c, " ", b, " ", quoted(dir / "recording.wav"));
  const size_t amongThree[] = {2, 1, 2, 0, 2, 2, 1};  // a, b, c are columns 0, 1, 2 there
  const ToolRun seven = runScan(dir, cat("--format csv --report blocks --threads 3 ", sevenFiles));
  ASSERT_EQ(seven.exitCode, 0) << seven.err;
  const std::vector<std::string> threeRows = lines(three.out), sevenRows = lines(seven.out);
  ASSERT_EQ(sevenRows.size(), threeRows.size());
  // Four cells belong to the block itself, two in front and two at the end, and each pattern adds
  // a score, a flag and a best offset: 4 + 3 * 7 = 25.
  EXPECT_EQ(fields(sevenRows[0]).size(), 4u + 3 * 7);
  for (size_t row = 1; row < sevenRows.size(); ++row) {
    SCOPED_TRACE(sevenRows[row]);
    const std::vector<std::string> got = fields(sevenRows[row]), want = fields(threeRows[row]);
    ASSERT_EQ(got.size(), 4u + 3 * 7);
    for (size_t p = 0; p < 7; ++p) {
      for (size_t column = 0; column < 3; ++column) {  // value, coincidence, best offset
        // The cells are grouped by kind, then by pattern. For the flag of the fourth pattern, a
        // copy of a, column is 1 and p is 3: cell 2 + 7 + 3 = 12 here must equal cell 2 + 3 + 0 =
        // 5, coincidence_a, among three.
        EXPECT_EQ(got[2 + column * 7 + p], want[2 + column * 3 + amongThree[p]])
            << "pattern " << p + 1 << ", column group " << column;
      }
    }
  }

  const ToolRun found = runScan(dir, cat("--format csv --no-header ", sevenFiles));
  ASSERT_EQ(found.exitCode, 0) << found.err;
  const std::vector<std::string> rows = lines(found.out);
  // The copies of c find nothing, a is found once, and the two copies of b are each reported. Rows
  // are in order of start time, and those with the same start in order of pattern number.
  ASSERT_EQ(rows.size(), 3u) << found.out;
  EXPECT_EQ(rows[0].rfind("4,a,6.000,9.000,", 0), 0u) << rows[0];
  EXPECT_EQ(rows[1].rfind("2,b1,13.139,16.139,", 0), 0u) << rows[1];
  EXPECT_EQ(rows[2].rfind("7,b2,13.139,16.139,", 0), 0u) << rows[2];
}

// The first block is compared against the random words a comparison starts with,
// every later one against its predecessor, with the one-pattern fast kernel.
TEST_F(PlantedPatterns, BlocksAreComparedAsALiveComparisonWould) {
  const detect::PreparedPattern pattern =
      detect::preparePattern(std::span<const uint8_t, PATTERN_SAMPLES>(patternA.data(), BLOCK));
  // Passed to the scan as a span of one element, so this variable has to outlive the call.
  const detect::DetectorPattern detectorPattern{"a", pattern.bits};
  const detect::ScanResult result =
      detect::scanRecording(recording, std::span(&detectorPattern, 1), 2);
  ASSERT_EQ(result.blocks.size(), 8u);

  engine::ZeroBitTable table{};
  engine::buildZeroBitTable(table);
  engine::SlopeBitAreas areas{};
  uint16_t lfsr = 0x0F0F;
  // Stands in for the block before the first one. The score of block 0 depends on these words, so
  // the start value above must produce the same words the scan begins with.
  fillRandomWords(areas.olderBlockBits.words, lfsr);
  areas.patternBits[0] = pattern.bits;
  // Three blocks cover the cases: block 0 with the random history, block 1 with a real predecessor
  // and block 2 with the planted pattern. They must be taken in order from 0, since each call
  // leaves its block as the history of the next.
  for (size_t b = 0; b < 3; ++b) {
    areas.newestBlockBits = detect::blockSlopeBits(
        std::span<const uint8_t, PATTERN_SAMPLES>(recording.data() + b * BLOCK, BLOCK));
    // Fresh for each block, so that no counts of the previous block enter this block's percentage.
    engine::SimilarityAccumulators acc{};
    engine::correlateOne(areas, table, acc);  // also moves the block into olderBlockBits
    EXPECT_EQ(result.blocks[b].scores[0].value, engine::similarityPercent(acc.slots[0]))
        << "block " << b;
  }
}

TEST(ScanToolErrors, EachFailureGivesOneClearLine) {
  ScratchDirectory dir;
  // 128 is the middle of the unsigned 8-bit range, so this is pure silence: no sample is higher
  // than the one before, which is why the message below counts 0 rising samples.
  testing::writeCardWav(dir / "silent.wav", std::vector<uint8_t>(PATTERN_SAMPLES, 128));
  testing::writeCardWav(dir / "short.wav", testing::noise(1000, 1));
  testing::writeCardWav(dir / "noise.wav", testing::noise(PATTERN_SAMPLES, 2));
  // As long as a pattern file of the program, but 1.5 s of 16-bit sound.
  std::vector<short> wide(PATTERN_SAMPLES / 2);
  for (size_t i = 0; i < wide.size(); ++i) wide[i] = static_cast<short>(i * 7919);
  testing::writeSndfile(dir / "wide.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_16, 6144, 1, wide);
  // 9,216 samples of two bytes are 18,432 bytes, plus a 44-byte header. The check makes sure the
  // file really has the size of a pattern file, so that only its duration, 9,216 / 6,144 = 1.5 s,
  // can give it away.
  ASSERT_EQ(std::filesystem::file_size(dir / "wide.wav"), 18476u);
  const std::string silent = quoted(dir / "silent.wav");
  const std::string shortFile = quoted(dir / "short.wav");
  const std::string noise = quoted(dir / "noise.wav");
  std::ofstream(dir / "text.txt") << "not a sound at all, but words";
  std::string sixtyFivePatternsAndARecording;
  // The last of the 66 files is taken as the recording, which leaves 65 patterns, one over the
  // limit. They also share one name, so the case expects the count to be reported and not the
  // duplicate.
  for (int i = 0; i < 66; ++i) sixtyFivePatternsAndARecording += noise + " ";
  // The arguments go through the shell, so a case may redirect standard input with <. All message
  // parts must appear in standard error, in whatever order.
  struct Case {
    std::string arguments;
    std::vector<std::string> messageParts;
  };
  const Case cases[] = {
      {cat(silent, " ", noise),
       {"silent.wav", "refused", "only 0 of its 18432 samples rise", "4833 are needed"}},
      {sixtyFivePatternsAndARecording, {"at most 64 patterns", "65 were given"}},
      {noise, {"one to 64 patterns and then the recording"}},
      {cat(noise, " ", quoted(dir / "missing.wav")), {"cannot read audio file", "missing.wav"}},
      {cat(shortFile, " ", noise),
       {"short.wav", "is refused: it is 0.163 s long, a pattern is 3 s"}},
      {cat("--threshold 100 ", noise, " ", noise), {"threshold"}},
      {cat("--threshold 2x ", noise, " ", noise), {"'2x'", "whole number from 0 to 99"}},
      {cat("--threshold bell=30 ", noise, " ", noise),
       {"no pattern is called 'bell'", "(patterns: noise)"}},
      {cat(noise, " ", noise, " ", noise), {"two patterns are called 'noise'", "--name"}},
      {cat("--name a --name b ", noise, " ", noise), {"2 names were given for 1 patterns"}},
      {cat("--bogus ", noise, " ", noise), {"--bogus", "--help"}},
      {cat(quoted(dir / "wide.wav"), " ", noise), {"wide.wav", "it is 1.500 s long"}},
      {cat("--raw s16le:44100 ", noise, " - < ", noise), {"raw PCM form 's16le:44100'"}},
      {cat("--raw u8:6144:1 ", noise, " ", noise),
       {"--raw describes standard input, which is not among the recordings"}},
      {cat("-p ", noise, " - - < ", noise), {"standard input (-) can be read once only"}},
      {cat("- ", noise, " < ", noise), {"only the recording can come from standard input"}},
      {cat(noise, " - < ", quoted(dir / "text.txt")), {"cannot read standard input as sound"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.arguments);
    const ToolRun run = runScan(dir, c.arguments);
    EXPECT_NE(run.exitCode, 0);
    // Status 2 keeps a failure apart from status 1, which means that the scan ran and found
    // nothing.
    EXPECT_EQ(run.exitCode, 2);
    // Not even a header may have been written, so a program reading the output cannot mistake a
    // failed run for an empty report.
    EXPECT_TRUE(run.out.empty()) << run.out;
    for (const std::string& part : c.messageParts) {
      EXPECT_NE(run.err.find(part), std::string::npos) << run.err;
    }
  }
}

}  // namespace
}  // namespace kelvarin
