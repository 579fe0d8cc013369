/*
 * Follows report lines to their two destinations, an output stream and a log file. Between hold()
 * and release() the stream gets nothing and the lines queue up in order, while the log is written
 * on each report. A log that can't be opened is refused when it is set, with an error that names
 * it.
 */
#include "host/machine/audio_reports.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>
#include <regex>
#include <sstream>
#include <string>

#include "support/file_contents.hpp"
#include "support/scratch_directory.hpp"

namespace kelvarin::host {
namespace {

using testing::ScratchDirectory;

TEST(AudioReports, LinesWaitWhileTheTerminalIsTakenAndTheLogHasThemAtOnce) {
  ScratchDirectory dir;
  // Existing content shows whether the log is appended to or cut short.
  std::ofstream(dir / "audio.log") << "an earlier run\n";
  std::ostringstream out;
  AudioReports reports(out);
  reports.logTo(dir / "audio.log");

  reports.report("kelvarin: one");
  EXPECT_EQ(out.str(), "kelvarin: one\n");
  reports.hold();
  reports.report("kelvarin: two");
  reports.report("kelvarin: three");
  EXPECT_EQ(out.str(), "kelvarin: one\n") << "printed while the terminal front-end draws";
  // Must be read before release(): only then does it prove that the held lines were already in the
  // file.
  const std::string logged = testing::fileText(dir / "audio.log");
  reports.release();
  EXPECT_EQ(out.str(), "kelvarin: one\nkelvarin: two\nkelvarin: three\n");
  reports.report("kelvarin: four");
  EXPECT_EQ(out.str(), "kelvarin: one\nkelvarin: two\nkelvarin: three\nkelvarin: four\n");

  // Appended, each line with its local date and time, as soon as it is reported.
  const std::string stamp = R"(\d{4}-\d\d-\d\d \d\d:\d\d:\d\d\.\d{3} )";
  // regex_match() covers the whole text, so a missing, repeated or unstamped line fails; the
  // search below looks only at the file's end.
  EXPECT_TRUE(
      std::regex_match(logged, std::regex("an earlier run\n" + stamp + "kelvarin: one\n" + stamp +
                                          "kelvarin: two\n" + stamp + "kelvarin: three\n")))
      << logged;
  EXPECT_TRUE(std::regex_search(testing::fileText(dir / "audio.log"),
                                std::regex(stamp + "kelvarin: four\n$")));
}

TEST(AudioReports, LogThatCannotBeOpenedIsRefusedNamingIt) {
  ScratchDirectory dir;
  ASSERT_EQ(mkfifo((dir / "nobody-reads").c_str(), 0600), 0);
  // A directory, a file whose parent is absent, and a FIFO: a plain blocking open of the last for
  // writing would wait for a reader.
  for (const std::filesystem::path& file :
       {dir.path(), dir / "no-such-dir" / "audio.log", dir / "nobody-reads"}) {
    std::ostringstream out;
    AudioReports reports(out);
    try {
      reports.logTo(file);  // a FIFO that nobody reads must not hang the start
      FAIL() << file;
    } catch (const AudioSetupError& e) {
      // rfind() with position 0 tests for a prefix, leaving open the system's reason after the
      // colon, which differs between the cases.
      EXPECT_EQ(
          std::string(e.what()).rfind("--audio-log: cannot open '" + file.string() + "': ", 0), 0u)
          << e.what();
    }
  }
}

}  // namespace
}  // namespace kelvarin::host
