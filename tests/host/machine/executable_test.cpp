// The built executable, headless, running its test screen.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "support/machine_fixture.hpp"
#include "support/process.hpp"

namespace kelvarin::testing {
namespace {

// A screen dump file split into its two halves: up to 25 rows of UTF-8 glyphs, and up to 25 rows
// with two hexadecimal digits for each cell's attribute.
struct Dump {
  std::vector<std::string> glyphRows;
  std::vector<std::string> attributeRows;

  // Column 16 is read from the two digits at offset 32. A missing row or a column past the row's
  // end throws, which fails the test instead of giving a false value.
  uint8_t attribute(int row, int column) const {
    return static_cast<uint8_t>(std::stoi(
        attributeRows.at(static_cast<size_t>(row)).substr(2 * static_cast<size_t>(column), 2),
        nullptr, 16));
  }
};

class ExecutableTest : public ::testing::Test {
 protected:
  // A fatal failure here keeps the test body from running, so a missing executable gives one clear
  // message.
  void SetUp() override {
    ASSERT_TRUE(std::filesystem::exists(kelvarinExecutable()))
        << kelvarinExecutable() << " is not built (KELVARIN_BUILD_DIR names the build directory)";
  }

  void writeFile(const std::string& name, const std::string& text) {
    std::ofstream(scratch_.path() / name) << text;
  }

  // Puts the executable's path in front of the arguments and runs it in the scratch directory.
  // Relative names such as keys.txt therefore mean the files made by writeFile(), and the dumps
  // land where readDump() looks.
  ProcessResult run(std::vector<std::string> args) {
    args.insert(args.begin(), kelvarinExecutable().string());
    return runProcess(args, scratch_.path());
  }

  // Uses EXPECT because the ASSERT macros can't be used in a function that returns a value. After
  // a failure it still returns what it has, perhaps no rows, so callers check the number of glyph
  // rows or index with at().
  Dump readDump(const std::string& name) {
    std::ifstream in(scratch_.path() / name);
    EXPECT_TRUE(in) << name << " was not written";
    Dump dump;
    std::string line;
    for (int i = 0; i < 25 && std::getline(in, line); ++i) dump.glyphRows.push_back(line);
    std::getline(in, line);
    EXPECT_EQ(line, "--");
    for (int i = 0; i < 25 && std::getline(in, line); ++i) dump.attributeRows.push_back(line);
    EXPECT_EQ(dump.attributeRows.size(), 25u);
    return dump;
  }

  const std::filesystem::path& directory() const { return scratch_.path(); }

 private:
  ScratchDirectory scratch_;
};

// The arguments name keys.txt, so a test must write that file before it runs with them.
const std::vector<std::string> HEADLESS_VIRTUAL = {
    "--test-screen", "--frontend", "headless", "--clock", "virtual", "--keys", "keys.txt"};

// Both vectors are copies, so the shared argument list stays unchanged for the next test.
std::vector<std::string> with(std::vector<std::string> base, std::vector<std::string> more) {
  base.insert(base.end(), more.begin(), more.end());
  return base;
}

TEST_F(ExecutableTest, AScriptedRunDumpsTheTestScreenAndEndsWithTheScript) {
  // The wait after the key gives the machine time to show it before the dump is taken. Running out
  // of script lines is a normal end, with status 0.
  writeFile("keys.txt", "# type one key, then look\nwait 0.5\ntype a\nwait 0.2\nscreen shot.txt\n");
  const ProcessResult r = run(HEADLESS_VIRTUAL);
  EXPECT_EQ(r.status, 0) << r.err;

  const Dump dump = readDump("shot.txt");
  ASSERT_EQ(dump.glyphRows.size(), 25u);
  EXPECT_NE(dump.glyphRows[1].find("┌──"), std::string::npos) << dump.glyphRows[1];
  EXPECT_NE(dump.glyphRows[2].find("Kelvarin machine: test screen"), std::string::npos);
  EXPECT_NE(dump.glyphRows[6].find("░▒▓█"), std::string::npos) << dump.glyphRows[6];
  EXPECT_NE(dump.glyphRows[6].find("☺☻♥♦♣♠•◘♪♫⌂"), std::string::npos) << dump.glyphRows[6];
  EXPECT_NE(dump.glyphRows[17].find("Last key:  a   character 61h   scan code 1Eh"),
            std::string::npos)
      << dump.glyphRows[17];
  // The colour row: foreground c at column 16 + 3c, the blinking cell, the title.
  for (int c = 0; c < 16; ++c) EXPECT_EQ(dump.attribute(8, 16 + 3 * c), c) << "colour " << c;
  // The shift binds before the OR: colour 3 gives 0x3F, white on background 3. Backgrounds stop at
  // 7 because the attribute's top bit is the blink bit, as in the 0xCF checked next.
  for (int c = 0; c < 8; ++c) EXPECT_EQ(dump.attribute(9, 16 + 4 * c), c << 4 | 0x0F);
  EXPECT_EQ(dump.attribute(10, 16), 0xCF);
  EXPECT_EQ(dump.attribute(2, 4), 0x0F);
  EXPECT_EQ(dump.attribute(0, 0), 0x07);
}

TEST_F(ExecutableTest, EscEndsTheTestScreenWithReturnCodeOneAndTheLastScreenIsWritten) {
  // The long wait after Esc keeps the script from ending first. Status 1 then shows that the key
  // ended the screen, since a script that runs out gives 0.
  writeFile("keys.txt", "wait 0.5\nkey Esc\nwait 5\n");
  const ProcessResult r = run(with(HEADLESS_VIRTUAL, {"--screen-at-exit", "end.txt"}));
  EXPECT_EQ(r.status, 1) << r.err;
  const Dump dump = readDump("end.txt");
  ASSERT_EQ(dump.glyphRows.size(), 25u);
  // The dump at exit still shows Esc as the last key, so the screen was redrawn for it before the
  // program ended.
  EXPECT_NE(dump.glyphRows[17].find("character 1Bh   scan code 01h"), std::string::npos)
      << dump.glyphRows[17];
}

TEST_F(ExecutableTest, TheRealClockAndTheDefaultFrontEndRunTheSameScript) {
  // Standard output is a pipe here, so the default front-end is headless.
  writeFile("keys.txt", "wait 0.2\ntype q\nwait 0.1\n");
  // Neither a clock nor a front-end is named, so this run depends on both defaults.
  const ProcessResult r =
      run({"--test-screen", "--keys", "keys.txt", "--screen-at-exit", "end.txt"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_NE(readDump("end.txt").glyphRows.at(17).find("character 71h"), std::string::npos);
}

TEST_F(ExecutableTest, AStopSignalEndsTheMachineAtItsNextWaitAndTheLastScreenIsStillWritten) {
  // The dump comes first, as a sign of life, and the 600-second wait then holds the machine so
  // that only the signal can end it within the test's time.
  writeFile("keys.txt", "screen up.txt\nwait 600\n");
  // Starts the program without waiting for its end, because the signal has to be sent while it
  // runs.
  const pid_t pid = startProcess({kelvarinExecutable().string(), "--test-screen", "--keys",
                                  "keys.txt", "--screen-at-exit", "end.txt"},
                                 directory());
  // The first dump says that the machine runs (and its signal handlers are in place).
  for (int i = 0; i < 600 && !std::filesystem::exists(directory() / "up.txt"); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  // The polling above gives up after 600 turns of 50 ms, about 30 seconds. Sending the signal
  // without this check could hit the process before its handlers are set.
  ASSERT_TRUE(std::filesystem::exists(directory() / "up.txt"));
  kill(pid, SIGTERM);
  // SIGTERM is 15, so the status is 143, the value a shell reports for a process ended by that
  // signal.
  EXPECT_EQ(waitForProcess(pid), 128 + SIGTERM);
  EXPECT_NE(readDump("end.txt").glyphRows.at(2).find("Kelvarin machine: test screen"),
            std::string::npos);
}

TEST_F(ExecutableTest, EveryMistakeGetsAClearMessageAndNoMachineStarts) {
  struct Case {
    const char* name;
    std::string script;
    std::vector<std::string> args;
    // 2 where the command line or the script is refused; 70 for the dump that can't be written,
    // which shows up only once the script is being carried out.
    int status;
    // Looked for anywhere in the error output, so a case can give just the part that matters.
    const char* message;
  };
  const Case cases[] = {
      {"bad script line", "wait 1\nkey Enterr\n", HEADLESS_VIRTUAL, 2,
       "keys.txt:2: unknown key name \"Enterr\""},
      {"missing script", "", {"--keys", "absent.txt"}, 2, "absent.txt"},
      {"unknown clock", "", {"--clock", "sideways"}, 2, "--clock"},
      {"unknown front-end",
       "",
       {"--frontend", "bogus"},
       2,
       "--frontend: 'bogus' is not terminal, window or headless"},
      {"unknown interrupt line", "", {"--sb-irq", "3"}, 2, "--sb-irq: '3' is not 2, 5, 7 or 10"},
      {"terminal control in a value",
       "",
       {"--clock", "\x1b[2Jreal"},
       2,
       "kelvarin: --clock: '\\x1b[2Jreal' is not real or virtual"},
      {"unknown option", "", {"--colour"}, 2, "--colour"},
      {"start time with the real clock",
       "",
       {"--start-time", "2001-03-07 09:05:00"},
       2,
       "add --clock virtual"},
      {"impossible start time",
       "",
       {"--clock", "virtual", "--start-time", "2001-02-30 09:05:00"},
       2,
       "no such day"},
      {"terminal without a terminal", "", {"--frontend", "terminal"}, 2, "needs a terminal"},
      {"unwritable dump", "screen no-such-directory/shot.txt\n", HEADLESS_VIRTUAL, 70,
       "cannot write the screen dump"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Replaces the previous case's script, since the cases share one scratch directory. The case
    // with a missing script names absent.txt, which is not created.
    writeFile("keys.txt", c.script);
    const ProcessResult r = run(c.args);
    EXPECT_EQ(r.status, c.status);
    EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
  }
}

// What an error line quotes from the command line or a key script reaches the
// terminal with its control bytes escaped; and an input that is a FIFO is
// refused at once instead of waiting for a writer.
TEST_F(ExecutableTest, ErrorLinesEscapeWhatTheyQuoteAndNameTheReason) {
  ASSERT_EQ(::mkfifo((directory() / "fifo.wav").c_str(), 0666), 0);
  struct Case {
    const char* name;
    std::string script;
    std::vector<std::string> args;
    const char* message;
  };
  // The control bytes come in by both routes, a key script and an option value. The other two
  // cases check that a refusal gives its reason: the range of dates allowed, or the kind of file
  // found.
  const Case cases[] = {
      {"key script line", "key \x1b[2J\x1b]0;owned\x07\n", HEADLESS_VIRTUAL,
       "unknown key name \"\\x1b[2J\\x1b]0;owned\\x07\""},
      {"option value", "", {"--clock", "\x1b[31mred"}, "\\x1b[31mred"},
      {"start time before DOS's dates",
       "",
       {"--clock", "virtual", "--start-time", "1970-01-01 00:00:00"},
       "\"1970-01-01 00:00:00\" is outside the supported range, 1980-01-01 00:00:00 to "
       "2099-12-31 23:59:59"},
      {"FIFO on an input", "wait 1\n", with(HEADLESS_VIRTUAL, {"--cd", "fifo.wav"}),
       "'fifo.wav' is a FIFO, not an audio file"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    writeFile("keys.txt", c.script);
    const ProcessResult r = run(c.args);
    EXPECT_EQ(r.status, 2);
    EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
    // Counts the control bytes left in the whole error output, so a raw byte beside a correctly
    // escaped copy still fails. Newlines are allowed, as they end the lines, and DEL counts
    // although it lies above the others.
    EXPECT_EQ(std::ranges::count_if(r.err,
                                    [](char ch) {
                                      // Where char is signed, a UTF-8 byte such as 0xE2 is
                                      // negative and would pass for a control character without
                                      // this cast.
                                      const auto b = static_cast<unsigned char>(ch);
                                      return (b < 0x20 && b != '\n') || b == 0x7F;
                                    }),
              0)
        << r.err;
  }
}

TEST_F(ExecutableTest, HelpListsTheMachineOptionsWithExamples) {
  // Help that was asked for goes to standard output with status 0, unlike the mistakes above,
  // whose messages go to standard error.
  const ProcessResult r = run({"--help"});
  EXPECT_EQ(r.status, 0);
  // Only presence is checked, so the help text can be reordered or extended freely; renaming one
  // of these options or headings breaks the test.
  for (const char* option :
       {"--frontend", "--clock", "--no-mmx", "--start-time", "--keys", "--screen-at-exit",
        "--version", "Examples:", "Ctrl+]", "Exit status:"})
    EXPECT_NE(r.out.find(option), std::string::npos) << option;
}

}  // namespace
}  // namespace kelvarin::testing
