// One way to name patterns and inputs in every tool: -p for each pattern and the
// inputs as the words after them; the older form, patterns first, as before; a
// recording where a pattern goes refused with the -p form that was meant; -q as grep's.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/constants.hpp"
#include "support/sound_files.hpp"
#include "tool_run.hpp"

namespace kelvarin {
namespace {

using testing::cat;
using testing::quoted;
using testing::ToolRun;

// Runs the three command-line tools as programs and compares exit status, standard output and
// standard error with a table of expectations. The fixture writes one 3 s pattern and two 12 s
// recordings into a scratch directory; monday.wav has the pattern copied into it, tuesday.wav does
// not. A single test walks the table and hands each argument string to testing::runTool in that
// directory. The older argument order and the -p form are paired, so both have to report the same
// find.
constexpr int FOUND = 0, NOT_FOUND = 1, TROUBLE = 2;
const std::string SCAN = "tools/scan/kelvarin-scan";
const std::string LISTEN = "tools/listen/kelvarin-listen";
const std::string PATTERN = "tools/pattern/kelvarin-pattern";

class CommandLineForm : public ::testing::Test {
 protected:
  // Different seeds keep the three sounds unrelated. The bell is copied in at 2 * PATTERN_SAMPLES,
  // two patterns of 3 s, so it runs from 6 s to 9 s and the csv row has to read 6.000,9.000.
  void SetUp() override {
    const std::vector<uint8_t> bell = testing::noise(PATTERN_SAMPLES, 1);
    std::vector<uint8_t> with = testing::noise(4 * PATTERN_SAMPLES, 2);
    std::copy(bell.begin(), bell.end(), with.begin() + 2 * PATTERN_SAMPLES);
    testing::writeCardWav(dir / "bell.wav", bell);
    testing::writeCardWav(dir / "monday.wav", with);
    testing::writeCardWav(dir / "tuesday.wav", testing::noise(4 * PATTERN_SAMPLES, 3));
  }
  // Quoted because the result is pasted into a command line; where a path is expected back in a
  // message, the cases use the bare string instead.
  std::string file(const char* name) const { return quoted(dir / name); }

  testing::ScratchDirectory dir;
};

TEST_F(CommandLineForm, EveryToolTakesPatternsByDashPAndInputsAfterThem) {
  const std::string bell = file("bell.wav"), monday = file("monday.wav"),
                    tuesday = file("tuesday.wav");
  // Several parts can be asked of standard output but one of standard error. Two expectations on
  // the errors therefore take two cases with the same arguments, as for the refused recording and
  // the -p form proposed for it.
  struct Case {
    const char* what;
    std::string tool, arguments;
    int status;
    std::vector<std::string> onStandardOutput;  // each part; none: nothing at all
    std::string onStandardError = "";           // a part; empty: nothing at all
  };
  // Without -p the scanner takes its last word as the recording and the words before it as
  // patterns. In "bell monday tuesday" monday.wav thus stands as a pattern and is refused for its
  // 12 s.
  const Case cases[] = {
      {"scan, the older form",
       SCAN,
       cat("--format csv ", bell, " ", monday),
       FOUND,
       {"pattern,name,start_seconds", "\n1,bell,6.000,9.000,"}},
      {"scan, -p",
       SCAN,
       cat("--format csv -p ", bell, " ", monday),
       FOUND,
       {"pattern,name,start_seconds", "\n1,bell,6.000,9.000,"}},
      {"scan, several recordings in one report",
       SCAN,
       cat("--format csv -p ", bell, " ", tuesday, " ", monday),
       FOUND,
       {"file,pattern,name,start_seconds",
        cat("\n", (dir / "monday.wav").string(), ",1,bell,6.000,9.000,")}},
      {"scan, a recording where a pattern goes",
       SCAN,
       cat(bell, " ", monday, " ", tuesday),
       TROUBLE,
       {},
       cat("is 0:00:12.000 long, too long for a pattern", "")},
      {"scan, the -p form it proposes",
       SCAN,
       cat(bell, " ", monday, " ", tuesday),
       TROUBLE,
       {},
       cat("kelvarin-scan -p ", (dir / "bell.wav").string(), " ", (dir / "monday.wav").string(),
           " ", (dir / "tuesday.wav").string())},
      {"scan -q, found", SCAN, cat("-q -p ", bell, " ", tuesday, " ", monday), FOUND, {}},
      {"scan -q, not found", SCAN, cat("-q -p ", bell, " ", tuesday), NOT_FOUND, {}},
      {"scan -q, trouble is still told",
       SCAN,
       cat("-q -p ", bell, " ", file("absent.wav")),
       TROUBLE,
       {},
       "absent.wav"},
      {"scan --no-progress, the report as usual",
       SCAN,
       cat("--no-progress -p ", bell, " ", monday),
       FOUND,
       {"Summary (", "bell: 1 occurrence"}},
      {"listen, the older form",
       LISTEN,
       cat(bell, " --input ", monday),
       FOUND,
       {R"("event":"occurrence")", R"("start_seconds":6.0)"}},
      {"listen, -p",
       LISTEN,
       cat("-p ", bell, " ", monday),
       FOUND,
       {R"("event":"occurrence")", R"("start_seconds":6.0)"}},
      {"listen, a recording where a pattern goes",
       LISTEN,
       cat(bell, " ", monday),
       TROUBLE,
       {},
       cat("give each pattern with -p, as in kelvarin-listen -p ", (dir / "bell.wav").string(), " ",
           (dir / "monday.wav").string())},
      {"listen -q: nothing on standard output, the log still kept",
       LISTEN,
       cat("-q -p ", bell, " ", monday, " --log ", file("listing.lst")),
       FOUND,
       {}},
      {"listen, the input twice",
       LISTEN,
       cat("-p ", bell, " ", monday, " --input ", tuesday),
       TROUBLE,
       {},
       "give the input once"},
      {"pattern -q", PATTERN, cat(monday, " --find -q"), FOUND, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(cat(c.what, ": ", c.arguments));
    const ToolRun run = testing::runTool(dir, c.tool, c.arguments);
    EXPECT_EQ(run.exitCode, c.status) << run.err;
    // An empty list demands silence, which the -q cases rest on; the loop below would pass with
    // nothing to look for.
    if (c.onStandardOutput.empty()) {
      EXPECT_EQ(run.out, "");
    }
    for (const std::string& part : c.onStandardOutput) {
      EXPECT_NE(run.out.find(part), std::string::npos) << part << "\n" << run.out;
    }
    // Here too an empty expectation is strict: a successful run that prints a warning fails its
    // case.
    if (c.onStandardError.empty()) {
      EXPECT_EQ(run.err, "");
    } else {
      EXPECT_NE(run.err.find(c.onStandardError), std::string::npos) << run.err;
    }
  }
}

}  // namespace
}  // namespace kelvarin
