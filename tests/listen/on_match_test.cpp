// --on-match: the command of each occurrence, its environment and input, its timeout,
// and that it never holds up the events.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <map>
#include <sstream>

#include "common/command_line.hpp"
#include "event_lines.hpp"
#include "listen_process.hpp"
#include "match_command.hpp"
#include "planted_sounds.hpp"
#include "scan/tool_run.hpp"

namespace kelvarin::testing {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

std::map<std::string, std::string> variablesIn(const std::string& text) {
  std::map<std::string, std::string> variables;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) {
    const size_t equals = line.find('=');
    if (equals != std::string::npos) variables[line.substr(0, equals)] = line.substr(equals + 1);
  }
  return variables;
}

// The script writes its KELVARIN_* variables and its standard input to files named
// after the pattern; its arguments reach it as they are, with no shell in between.
TEST_F(PlantedSounds, TheCommandGetsTheOccurrenceInItsEnvironmentAndOnItsInput) {
  std::filesystem::create_directory(dir / "matches");
  const std::string script =
      "env | grep ^KELVARIN_ > \"$0/$KELVARIN_NAME.env\"; cat > \"$0/$KELVARIN_NAME.in\"; "
      "printf '%s\\n' \"$1\"";
  ListenProcess listener(
      listen({"--input", path("recording.wav"), "--save-matches", path("matches"), "--on-match",
              "sh", "-c", script, path(""), "$(touch injected); *"}),
      dir.path());
  const std::vector<std::string> lines = allLines(listener);
  ASSERT_EQ(listener.wait(), 0) << listener.errors();
  const std::vector<std::string> occurrences = ofKind(lines, "occurrence");
  ASSERT_EQ(occurrences.size(), 2u);
  for (const std::string& occurrence : occurrences) {
    const std::string name = field(occurrence, "name");
    SCOPED_TRACE(name);
    EXPECT_EQ(readWhole(dir / (name + ".in")), occurrence + "\n");
    std::map<std::string, std::string> variables = variablesIn(readWhole(dir / (name + ".env")));
    EXPECT_EQ(variables["KELVARIN_EVENT"], "occurrence");
    EXPECT_EQ(variables["KELVARIN_TIME"], field(occurrence, "time"));
    for (const char* key : {"input", "pattern", "name", "value", "threshold", "start",
                            "start_seconds", "end_seconds", "block", "match_file"}) {
      std::string variable = "KELVARIN_" + std::string(key);
      for (char& c : variable) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
      // The event's numbers as JSON writes them (6.0), the variables' as the tools do (6.000).
      const std::string value = field(occurrence, key);
      const bool number = !value.empty() && value.find_first_not_of("-.0123456789") == value.npos;
      if (number) {
        EXPECT_DOUBLE_EQ(std::stod(variables[variable]), std::stod(value)) << variable;
      } else {
        EXPECT_EQ(variables[variable], value) << variable;
      }
    }
  }
  EXPECT_EQ(field(lines.back(), "commands_run"), "2");
  EXPECT_EQ(field(lines.back(), "commands_failed"), "0");
  // Its output went to standard error, the argument untouched.
  EXPECT_NE(listener.errors().find("$(touch injected); *\n$(touch injected); *\n"),
            std::string::npos)
      << listener.errors();
  EXPECT_FALSE(std::filesystem::exists(dir / "injected"));
}

// Slow commands run one after another while the events go out at once; the stop lets
// them finish within their timeout.
TEST_F(PlantedSounds, ASlowCommandNeverDelaysTheEvents) {
  const auto began = Clock::now();
  ListenProcess listener(listen({"--input", path("recording.wav"), "--on-match", "sleep", "1"}),
                         dir.path());
  ASSERT_TRUE(listener.lineWith("\"event\":\"occurrence\"", 5s));
  ASSERT_TRUE(listener.lineWith("\"event\":\"occurrence\"", 5s));
  EXPECT_LT(Clock::now() - began, 900ms) << "the second event waited for the first command";
  const std::optional<std::string> stopped = listener.lineWith("\"event\":\"stopped\"", 10s);
  ASSERT_TRUE(stopped) << listener.errors();
  EXPECT_GE(Clock::now() - began, 2s) << "the stop let both commands finish";
  EXPECT_EQ(field(*stopped, "commands_run"), "2");
  EXPECT_EQ(field(*stopped, "commands_killed"), "0");
  EXPECT_EQ(listener.wait(), 0);
}

// A command that hangs is killed after --on-match-timeout, with what it started, and
// counted; the listener does not wait for it.
TEST_F(PlantedSounds, AHangingCommandIsKilledAndCounted) {
  const auto began = Clock::now();
  const std::string marker = path("grandchild-ended");
  ListenProcess listener(
      listen({"--input", path("recording.wav"), "--on-match-timeout", "0.3", "--on-match", "sh",
              "-c", "(sleep 2; touch \"$0\") & sleep 30", marker}),
      dir.path());
  const std::vector<std::string> lines = allLines(listener, 10s);
  EXPECT_EQ(listener.wait(), 0) << listener.errors();
  EXPECT_LT(Clock::now() - began, 2s);
  ASSERT_FALSE(lines.empty());
  const std::string& stopped = lines.back();
  ASSERT_EQ(kindOf(stopped), "stopped");
  const int killed = std::stoi(field(stopped, "commands_killed"));
  EXPECT_GE(killed, 1);
  EXPECT_EQ(killed + std::stoi(field(stopped, "commands_dropped")), 2);
  EXPECT_NE(listener.errors().find("killed"), std::string::npos) << listener.errors();
  std::this_thread::sleep_for(2500ms - (Clock::now() - began));
  EXPECT_FALSE(std::filesystem::exists(marker)) << "its process group was killed with it";
}

// What a command starts and leaves running is ended with it, and what it writes beyond
// the limit is not passed on: the listener's standard error stays readable.
TEST_F(PlantedSounds, WhatACommandLeavesRunningIsEndedAndItsFloodIsCut) {
  const auto began = Clock::now();
  const std::string marker = path("left-running");
  ListenProcess listener(
      listen({"--input", path("recording.wav"), "--on-match", "sh", "-c",
              "(sleep 2; touch \"$0\") & head -c 3000000 /dev/zero | tr '\\0' x", marker}),
      dir.path());
  const std::vector<std::string> lines = allLines(listener, 10s);
  EXPECT_EQ(listener.wait(), 0) << listener.errors().substr(0, 300);
  ASSERT_FALSE(lines.empty());
  EXPECT_EQ(field(lines.back(), "commands_run"), "2");
  EXPECT_EQ(field(lines.back(), "commands_failed"), "0");
  EXPECT_EQ(field(lines.back(), "commands_killed"), "0");
  const std::string& errors = listener.errors();
  EXPECT_LT(errors.size(), 2 * listen::MatchCommand::OUTPUT_LIMIT_BYTES + 1000);
  EXPECT_GE(errors.size(), 2 * listen::MatchCommand::OUTPUT_LIMIT_BYTES);
  EXPECT_NE(errors.find("\nkelvarin-listen: --on-match sh: wrote more than 65536 bytes; the "
                        "rest of this run's output is not shown\n"),
            std::string::npos)
      << errors.substr(errors.find("kelvarin-listen"), 300);
  std::this_thread::sleep_for(2500ms - (Clock::now() - began));
  EXPECT_FALSE(std::filesystem::exists(marker)) << "what it left running ran on";
}

// The program is looked for at the start: a name that is wrong is refused then.
TEST(MatchCommand, AProgramThatIsNotThereIsRefusedAtTheStart) {
  for (const char* program : {"kelvarin-no-such-command", "/nonexistent/notify", "/etc/passwd"}) {
    EXPECT_THROW(listen::MatchCommand({program}, 5s), tools::ToolError) << program;
  }
  listen::MatchCommand failing({"false"}, 5s);
  const listen::CommandRun run = failing.run({}, "");
  EXPECT_EQ(run.end, listen::CommandRun::End::Exited);
  EXPECT_FALSE(run.succeeded());
  listen::MatchCommand succeeding({"true"}, 5s);
  EXPECT_TRUE(succeeding.run({}, "").succeeded());
}

}  // namespace
}  // namespace kelvarin::testing
