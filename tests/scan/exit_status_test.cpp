// The tools' exit statuses, as grep's: 0 found (or written), 1 not found, 2 trouble,
// with a message on standard error for every trouble and nothing on it otherwise.
// The listener, which runs until it is stopped, ends with 0 found or not (its
// events say which) and 2 for trouble.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <sndfile.h>

#include "base/constants.hpp"
#include "command_line/conventions.hpp"
#include "common/report_formats.hpp"
#include "support/sound_files.hpp"
#include "tool_run.hpp"

namespace kelvarin {
namespace {

using testing::cat;
using testing::quoted;
using testing::ToolRun;

// Runs the scanner, the pattern cutter and the listener as programs and holds each to its exit
// status and to what it may print on either stream. The fixture lays out sounds, a text file and a
// folder in a scratch directory, and expectAll runs a tool through a table of cases against them,
// in order. A separate test cuts recordings short in four file formats; there a report and status
// 2 come together, which expectAll would reject, so it checks its runs by hand.
constexpr int FOUND = 0;
constexpr int NOT_FOUND = 1;
constexpr int TROUBLE = 2;

// A pattern of noise, a recording that holds it from 6 s and one that does not,
// silence, a text file and a folder.
class ExitStatus : public ::testing::Test {
 protected:
  // Each file serves a particular outcome, so changing one changes what the tables mean. The
  // recordings are 12 s long, and the status for a find depends on which of them holds the
  // pattern.
  void SetUp() override {
    const std::vector<uint8_t> pattern = testing::noise(PATTERN_SAMPLES, 1);
    std::vector<uint8_t> with = testing::noise(4 * PATTERN_SAMPLES, 2);
    // Two patterns of 3 s in, so the copy covers 6 s to 9 s; "--at 6" in the pattern tool's cases
    // cuts exactly this stretch.
    std::copy(pattern.begin(), pattern.end(), with.begin() + 2 * PATTERN_SAMPLES);
    testing::writeCardWav(dir / "bell.wav", pattern);
    testing::writeCardWav(dir / "with.wav", with);
    testing::writeCardWav(dir / "without.wav", testing::noise(4 * PATTERN_SAMPLES, 3));
    // 0x80 is 128, the midpoint of unsigned 8-bit sound, so every sample is at rest; zeros would
    // be a constant level at the bottom of the range.
    testing::writeCardWav(dir / "silence.wav", std::vector<uint8_t>(4 * PATTERN_SAMPLES, 0x80));
    // The stream is a temporary, closed at the end of this statement, so the text is on disk
    // before a tool opens the file.
    std::ofstream(dir / "notes.txt") << "not a sound\n";
    std::filesystem::create_directory(dir / "folder");
    // A target that is already there, for the case in which -o names an existing file without
    // --force.
    testing::writeCardWav(dir / "existing.wav", pattern);
  }

  std::string file(const char* name) const { return quoted(dir / name); }

  testing::ScratchDirectory dir;
};

// The two text fields are plain pointers that expectAll turns into std::string, so neither may be
// null, and whatever they point to must outlive the table.
struct Case {
  const char* what;
  std::string arguments;
  int status;
  const char* onStandardError;  // empty: nothing is written there
  const char* onStandardOutput = "";
};

// Runs the cases one after another in the same directory, so a file written by one case is there
// for the next. The checks are non-fatal: a failing case is reported with its trace and the rest
// still run.
void expectAll(const testing::ScratchDirectory& dir, const std::string& tool,
               const std::vector<Case>& cases) {
  for (const Case& c : cases) {
    SCOPED_TRACE(cat(tool, " ", c.what, ": ", c.arguments));
    const ToolRun run = testing::runTool(dir, tool, c.arguments);
    EXPECT_EQ(run.exitCode, c.status) << run.err;
    // An empty expectation means that nothing at all may be written, not that anything will do.
    if (std::string(c.onStandardError).empty()) {
      EXPECT_EQ(run.err, "");
    } else {
      EXPECT_NE(run.err.find(c.onStandardError), std::string::npos) << run.err;
    }
    // Unlike the check on errors, an empty expectation passes here with any output, because
    // find("") succeeds at position 0.
    EXPECT_NE(run.out.find(c.onStandardOutput), std::string::npos) << run.out;
    // Trouble is held to an empty standard output, so a script reading it cannot take part of a
    // report for a whole one.
    if (c.status == TROUBLE) {
      EXPECT_EQ(run.out, "") << "no report after trouble";
    }
  }
}

// "text, csv or jsonl", as the table of formats has them.
std::string formatWords() {
  // Built from the tools' own table of choices, so a format added there changes the expected
  // message with it and the test need not be edited.
  std::vector<std::string> words;
  for (const auto& [word, format] : tools::outputFormatChoices()) words.push_back(word);
  return command_line::spokenList(words);
}

TEST_F(ExitStatus, ScanFoundNotFoundAndTrouble) {
  const std::string bell = file("bell.wav");
  // Held in a named variable because its case stores only c_str(); a temporary would be gone
  // before expectAll reads the pointer.
  const std::string formatRefusal = cat("kelvarin-scan: --format: 'xml' is not ", formatWords());
  // Apart from the last two, the cases change one thing in a command that otherwise fits, so the
  // message can be traced to that one cause. Help and version count as success and share status 0
  // with a find.
  expectAll(
      dir, "tools/scan/kelvarin-scan",
      {
          {"found", cat(bell, " ", file("with.wav")), FOUND, "", "bell"},
          {"not found", cat(bell, " ", file("without.wav")), NOT_FOUND, "", "Summary"},
          {"threshold out of range", cat("--threshold 100 ", bell, " ", file("with.wav")), TROUBLE,
           "kelvarin-scan: --threshold '100': the threshold must be"},
          {"unknown format", cat("--format xml ", bell, " ", file("with.wav")), TROUBLE,
           formatRefusal.c_str()},
          {"no threads", cat("--threads 0 ", bell, " ", file("with.wav")), TROUBLE,
           "kelvarin-scan: --threads: '0' is not a whole number from 1 to 1024"},
          {"unknown option", cat("--colour ", bell, " ", file("with.wav")), TROUBLE, "--colour"},
          {"pattern alone", bell, TROUBLE, "one to 64 patterns and then the recording"},
          {"missing recording", cat(bell, " ", file("absent.wav")), TROUBLE, "absent.wav"},
          {"recording that is no sound", cat(bell, " ", file("notes.txt")), TROUBLE, "notes.txt"},
          {"recording that is a folder", cat(bell, " ", file("folder")), TROUBLE, "folder"},
          {"missing pattern", cat(file("absent.wav"), " ", file("with.wav")), TROUBLE,
           "absent.wav"},
          {"silent pattern", cat("-p ", file("silence.wav"), " ", file("with.wav")), TROUBLE,
           "it is silent"},
          {"help", "--help", FOUND, "", "Exit status: 0 something was found"},
          {"version", "--version", FOUND, "", "kelvarin-scan "},
      });
}

TEST_F(ExitStatus, PatternWrittenNotFoundAndTrouble) {
  // The first case creates new.wav, and later ones name it again without --force. They still
  // expect their own message, so a bad number or a stretch that does not fit has to be reported
  // ahead of the existing file. With 12 s of sound and a 3 s pattern, --at 11 would end at 14 s.
  const std::string with = file("with.wav");
  expectAll(
      dir, "tools/pattern/kelvarin-pattern",
      {
          {"written", cat(with, " --at 6 -o ", file("new.wav")), FOUND, "", "Wrote"},
          {"found", cat(with, " --find"), FOUND, "", "The most signal"},
          {"nothing to find", cat(file("silence.wav"), " --find"), NOT_FOUND, "", "No 3 s"},
          {"no number", cat(with, " --at soon -o ", file("new.wav")), TROUBLE,
           "kelvarin-pattern: --at: 'soon' is not a number"},
          {"beyond the end", cat(with, " --at 11 -o ", file("new.wav")), TROUBLE, "do not fit"},
          {"no output file", cat(with, " --at 6"), TROUBLE, "-o FILE"},
          {"--at and --find", cat(with, " --at 6 --find"), TROUBLE, "--find"},
          {"existing file", cat(with, " --at 6 -o ", file("existing.wav")), TROUBLE,
           "existing.wav"},
          {"silent stretch", cat(file("silence.wav"), " --at 0 -o ", file("new2.wav")), TROUBLE,
           "samples rise"},
          {"missing recording", cat(file("absent.wav"), " --find"), TROUBLE, "absent.wav"},
          {"recording that is no sound", cat(file("notes.txt"), " --find"), TROUBLE, "notes.txt"},
          {"help", "--help", FOUND, "", "Exit status: 0 the file was written"},
          {"version", "--version", FOUND, "", "kelvarin-pattern "},
      });
  // This is why the silent stretch has a target of its own: new.wav exists since the first case
  // and could not show that nothing was written.
  EXPECT_FALSE(std::filesystem::exists(dir / "new2.wav")) << "a refused stretch is not written";
}

TEST_F(ExitStatus, ListenStopsWithZeroFoundOrNotAndTwoForTrouble) {
  const std::string bell = file("bell.wav");
  // Found and not found share status 0 here, so the two cases are told apart by the counts in the
  // output: one occurrence of bell against "occurrences":0.
  expectAll(
      dir, "tools/listen/kelvarin-listen",
      {
          {"found", cat(bell, " --input ", file("with.wav")), FOUND, "",
           R"("occurrences_by_name":{"bell":1})"},
          {"not found", cat(bell, " --input ", file("without.wav")), FOUND, "",
           R"("occurrences":0,)"},
          {"threshold out of range", cat("--threshold 100 ", bell), TROUBLE,
           "kelvarin-listen: --threshold '100': the threshold must be"},
          {"no timeout", cat("--on-match-timeout 0 ", bell), TROUBLE,
           "kelvarin-listen: --on-match-timeout: '0' is not a number from 0.1 to 86400"},
          {"no number", cat("--status-every soon ", bell), TROUBLE,
           "kelvarin-listen: --status-every: 'soon' is not a number of 0 or from 0.01 to 86400"},
          {"unknown option", cat("--colour ", bell), TROUBLE, "--colour"},
          {"missing pattern", cat(file("absent.wav"), " --input ", file("with.wav")), TROUBLE,
           "absent.wav"},
          {"silent pattern", cat("-p ", file("silence.wav"), " ", file("with.wav")), TROUBLE,
           "it is silent"},
          {"a recording where a pattern goes", cat(bell, " ", file("with.wav")), TROUBLE,
           "too long for a pattern"},
          {"missing input", cat(bell, " --input ", file("absent.wav")), TROUBLE, "absent.wav"},
          {"input that is no sound", cat(bell, " --input ", file("notes.txt")), TROUBLE,
           "notes.txt"},
          {"help", "--help", FOUND, "", "Exit status: 0 after a clean stop"},
          {"version", "--version", FOUND, "", "kelvarin-listen "},
      });
}

// A recording that ends before its header says (cut short, or a header that claims
// too much) is read as far as it goes, in every form that gives its length: each tool
// reports what it holds, says on standard error that it is short, and exits 2.
TEST_F(ExitStatus, ARecordingShorterThanItsHeaderIsReadAsFarAsItGoesWithStatusTwo) {
  // Same seed and length as the fixture's pattern, so these samples equal bell.wav and the scanner
  // can find them in the recordings built below.
  const std::vector<uint8_t> pattern = testing::noise(PATTERN_SAMPLES, 1);
  std::vector<short> with;
  // Five patterns make 15 s, with the bell in the second place, from 3 s to 6 s. Cutting the
  // uncompressed files to three fifths leaves about 9 s, well past the end of the bell.
  std::vector<uint8_t> card = testing::noise(5 * PATTERN_SAMPLES, 2);
  std::copy(pattern.begin(), pattern.end(), card.begin() + PATTERN_SAMPLES);
  // Widens unsigned 8-bit to signed 16-bit around the midpoint: 0 becomes -32768, 128 becomes 0
  // and 255 becomes 32512, so the product fits a short for every sample.
  for (uint8_t sample : card) with.push_back(static_cast<short>((sample - 128) * 256));
  struct Form {
    const char* name;
    int format;
  };
  // The format has to match the file's ending only for the reader's sake; what varies is how each
  // header states the length that the shortened file no longer reaches.
  for (const Form form : {Form{"cut.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_16},
                          Form{"cut.aiff", SF_FORMAT_AIFF | SF_FORMAT_PCM_16},
                          Form{"cut.au", SF_FORMAT_AU | SF_FORMAT_PCM_16},
                          Form{"cut.flac", SF_FORMAT_FLAC | SF_FORMAT_PCM_16}}) {
    SCOPED_TRACE(form.name);
    testing::writeSndfile(dir / form.name, form.format, 6144, 1, with);
    // Three fifths: the pattern, from 3 s to 6 s, is there; the rest is not.
    std::filesystem::resize_file(dir / form.name,
                                 std::filesystem::file_size(dir / form.name) * 3 / 5);
    // Starts after the frame counts, which depend on where the cut falls in each format, so one
    // text serves all four forms and all the tools.
    const std::string shortOfItsHeader = "frames its header announces: it is cut short";
    // Three things have to hold together in each run below: status 2, the find made in the part
    // that is there, and the message on standard error.
    const testing::ToolRun scan =
        testing::runScan(dir, cat(file("bell.wav"), " ", file(form.name)));
    EXPECT_EQ(scan.exitCode, TROUBLE);
    EXPECT_NE(scan.out.find("bell: 1 occurrence"), std::string::npos) << scan.out;
    EXPECT_NE(scan.err.find(shortOfItsHeader), std::string::npos) << scan.err;
    // The spectrum method is run as well, so the short recording is held to the same outcome
    // whichever method reads it.
    const testing::ToolRun spectrum =
        testing::runScan(dir, cat("--method spectrum ", file("bell.wav"), " ", file(form.name)));
    EXPECT_EQ(spectrum.exitCode, TROUBLE);
    EXPECT_NE(spectrum.out.find("bell: 1 occurrence"), std::string::npos) << spectrum.out;
    EXPECT_NE(spectrum.err.find(shortOfItsHeader), std::string::npos) << spectrum.err;
    // The listener has a further duty: its events must give "input failed" as the reason for
    // stopping, so that a reader of the events alone does not take it for a normal end.
    const testing::ToolRun listen = testing::runTool(
        dir, "tools/listen/kelvarin-listen", cat(file("bell.wav"), " --input ", file(form.name)));
    EXPECT_EQ(listen.exitCode, TROUBLE);
    EXPECT_NE(listen.out.find(R"("occurrences_by_name":{"bell":1})"), std::string::npos)
        << listen.out;
    EXPECT_NE(listen.out.find(R"("reason":"input failed")"), std::string::npos) << listen.out;
    EXPECT_NE(listen.err.find(shortOfItsHeader), std::string::npos) << listen.err;
    // With --find and no -o the tool proposes a stretch and writes no file, so status 2 here comes
    // from the short recording and not from a target.
    const testing::ToolRun cut = testing::runPatternTool(dir, cat(file(form.name), " --find"));
    EXPECT_EQ(cut.exitCode, TROUBLE);
    EXPECT_NE(cut.out.find("The most signal"), std::string::npos) << cut.out;
    EXPECT_NE(cut.err.find(shortOfItsHeader), std::string::npos) << cut.err;
    const testing::ToolRun sound =
        testing::runPatternTool(dir, cat("--method spectrum ", file(form.name), " --find"));
    EXPECT_EQ(sound.exitCode, TROUBLE);
    EXPECT_NE(sound.out.find("The loudest sound"), std::string::npos) << sound.out;
    EXPECT_NE(sound.err.find(shortOfItsHeader), std::string::npos) << sound.err;
  }
  // Among several recordings the one cut short is said, and the others are scanned all
  // the same; -q, as grep's, succeeds on a find whatever else went wrong.
  testing::writeCardWav(dir / "whole.wav", card);
  // Relies on cut.wav left by the first pass of the loop. The short file comes before the whole
  // one, which shows that scanning goes on after it.
  const testing::ToolRun several = testing::runScan(
      dir, cat("--format csv -p ", file("bell.wav"), " ", file("cut.wav"), " ", file("whole.wav")));
  EXPECT_EQ(several.exitCode, TROUBLE);
  // Several inputs put a file column in front of each row, so a row is matched from its path on,
  // with the bell starting at 3.000 s in both.
  for (const char* name : {"cut.wav", "whole.wav"}) {
    EXPECT_NE(several.out.find(cat((dir / name).string(), ",1,bell,3.000,")), std::string::npos)
        << several.out;
  }
  EXPECT_NE(several.err.find("the report is of what it holds"), std::string::npos) << several.err;
  // The same short file that gave status 2 above gives 0 under -q, because the bell is found in
  // it.
  const testing::ToolRun quiet =
      testing::runScan(dir, cat("-q -p ", file("bell.wav"), " ", file("cut.wav")));
  EXPECT_EQ(quiet.exitCode, FOUND) << quiet.err;
  EXPECT_EQ(quiet.out, "");
}

}  // namespace
}  // namespace kelvarin
