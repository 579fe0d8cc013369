// The built executable on the real clock against a real sound server, as a
// desktop user runs it: a private PulseAudio with a null sink (see
// pulse_server.hpp), recordings played into the sink with paplay and taken
// back from its monitor, the card's output recorded from the monitor with
// parecord. The sink works at the card's own format, so the chain is byte for
// byte: what the program hears from the monitor is the recording itself, from
// the moment the capture began.
#include <gtest/gtest.h>
#include <signal.h>
#include <sndfile.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <fstream>
#include <iomanip>
#include <iostream>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "pulse_server.hpp"
#include "support/file_contents.hpp"
#include "support/process.hpp"
#include "support/sound_files.hpp"

namespace kelvarin::testing {
namespace {

using namespace std::chrono_literals;

constexpr size_t RATE_HZ = 6144;
constexpr size_t BLOCK = 18432;  // one 3-second block, the length of a pattern

std::vector<std::string> lines(const std::string& text) {
  std::vector<std::string> result;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) result.push_back(line);
  return result;
}

std::string joinedLines(const std::vector<std::string>& lines) {
  std::string text;
  for (const std::string& line : lines) text += line + "\n";
  return text;
}

// The samples of an unsigned 8-bit WAV file as they stand.
std::vector<uint8_t> readCardWav(const std::filesystem::path& file) {
  SF_INFO info{};
  SNDFILE* handle = sf_open(file.c_str(), SFM_READ, &info);
  if (!handle) return {};
  std::vector<uint8_t> samples(static_cast<size_t>(info.frames));
  samples.resize(static_cast<size_t>(
      sf_read_raw(handle, samples.data(), static_cast<sf_count_t>(samples.size()))));
  sf_close(handle);
  return samples;
}

// Where `part` stands in `whole`, if it does.
std::optional<size_t> find(const std::vector<uint8_t>& whole, const std::vector<uint8_t>& part) {
  const auto at = std::search(whole.begin(), whole.end(), part.begin(), part.end());
  if (part.empty() || at == whole.end()) return std::nullopt;
  return static_cast<size_t>(at - whole.begin());
}

// The length of the longest stretch of `source` that `heard` holds as it is,
// sought from every 256th sample of `source` on.
size_t longestStretch(const std::vector<uint8_t>& heard, const std::vector<uint8_t>& source) {
  constexpr size_t PROBE = 32;
  size_t longest = 0;
  for (size_t from = 0; from + PROBE <= source.size(); from += 256) {
    const auto probe = std::vector<uint8_t>(source.begin() + from, source.begin() + from + PROBE);
    const auto at = find(heard, probe);
    if (!at) continue;
    size_t n = 0;
    while (*at + n < heard.size() && from + n < source.size() && heard[*at + n] == source[from + n])
      ++n;
    longest = std::max(longest, n);
  }
  return longest;
}

// The similarity values in pattern 1's strip of a screen file, oldest first.
std::vector<int> stripValues(const std::filesystem::path& screenFile) {
  const auto rows = lines(fileText(screenFile));
  std::vector<int> values;
  if (rows.size() <= 14) return values;
  std::istringstream strip([&] {
    std::string digits = rows[14];
    for (char& c : digits)
      if (c < '0' || c > '9') c = ' ';
    return digits;
  }());
  for (int value; strip >> value;) values.push_back(value);
  return values;
}

// "2024-03-07 09:05:00.250" at the start of a log line, as the system clock.
std::chrono::system_clock::time_point logTime(const std::string& line) {
  std::tm local{};
  std::istringstream in(line);
  in >> std::get_time(&local, "%Y-%m-%d %H:%M:%S");
  int millis = 0;
  if (in.peek() == '.') {
    in.get();
    in >> millis;
  }
  local.tm_isdst = -1;
  return std::chrono::system_clock::from_time_t(std::mktime(&local)) +
         std::chrono::milliseconds(millis);
}

std::filesystem::path buildPath(const char* relative) {
  const char* build = std::getenv("KELVARIN_BUILD_DIR");
  return std::filesystem::absolute(std::filesystem::path(build ? build : "") / relative);
}

class SoundServer : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(std::filesystem::exists(kelvarinExecutable())) << kelvarinExecutable();
    if (!server_.failure().empty())
      GTEST_SKIP() << "no private sound server: " << server_.failure();
  }

  // The executable, headless on the real clock, in the scratch directory.
  ProcessResult runKelvarin(const std::string& keys, std::vector<std::string> arguments) {
    std::ofstream(dir_ / "keys.txt") << keys;
    std::vector<std::string> argv{kelvarinExecutable().string(), "--frontend", "headless", "--keys",
                                  "keys.txt"};
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    return runProcess(argv, dir_.path());
  }

  // paplay into the null sink, in the background.
  pid_t play(const std::string& file) {
    return startProcess({"paplay", "--device=kelvarin_null", file}, dir_.path());
  }
  static void stop(pid_t process) {
    kill(process, SIGTERM);
    waitForProcess(process);
  }

  PulseServer server_;
  ScratchDirectory dir_;
};

const std::string MONITOR_INPUT = std::string("device:") + NULL_SINK_MONITOR;
const std::string CD_FROM_MONITOR =
    std::string("kelvarin: CD from capture device '") + NULL_SINK_MONITOR + "': ";

TEST_F(SoundServer, MonitorSourcesAreListedAsMonitors) {
  const ProcessResult r = runProcess({kelvarinExecutable().string(), "--list-audio-devices"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, std::string("Capture devices (--line-in, --cd, --mic device:NAME):\n"
                               "  (none listed)\n"
                               "Monitors: capture devices that hear what a playback device plays "
                               "(device:NAME):\n  ") +
                       NULL_SINK_MONITOR + "\nPlayback devices (--output device:NAME):\n  " +
                       NULL_SINK + "\n");
}

// A comparison of what the desktop plays: the recording goes into the sink,
// the CD input hears its monitor, and every value on the screen is the one
// kelvarin-scan gives for the same stretch of the recording. The live blocks
// begin wherever the capture was when the comparison started; the check file
// of a coincidence, which holds its block byte for byte, says where that is.
TEST_F(SoundServer, ComparisonOfTheMonitorGivesTheScannersValues) {
  std::vector<uint8_t> recording = noise(40 * RATE_HZ, 7);
  const std::vector<uint8_t> pattern = noise(BLOCK, 21);
  std::copy(pattern.begin(), pattern.end(), recording.begin() + 11 * RATE_HZ / 2);
  writeCardWav(dir_ / "recording.wav", recording);
  writeCardWav(dir_ / "pattern1.wav", pattern);

  const pid_t player = play("recording.wav");
  const ProcessResult r = runKelvarin(
      // The greeting, the menu, COMPARISON, check files on, four blocks. The
      // comparison starts once the monitor surely delivers (its first samples
      // come a second or two after it is opened, at the machine's start), so
      // that its first block is the recording's all through.
      "wait 3\nkey Space\nwait 0.5\nkey Up\nkey Up\nkey Up\nkey Enter\nwait 0.3\nkey C\n"
      "wait 13\nscreen end.txt\n",
      {"--cd", MONITOR_INPUT, "--line-in", "silence", "--mic", "silence", "--output", "none",
       "--audio-stats"});
  stop(player);
  ASSERT_EQ(r.status, 0) << r.err;
  // One line, the counts: nothing was missing or lost, and a clean run drops nothing.
  const auto reported = lines(r.err);
  ASSERT_EQ(reported.size(), 1u) << r.err;
  EXPECT_EQ(reported[0].rfind(CD_FROM_MONITOR + "overruns 0 (0 samples dropped), underruns ", 0),
            0u)
      << reported[0];
  EXPECT_NE(reported[0].find(", outages 0 ("), std::string::npos) << reported[0];

  const std::vector<int> live = stripValues(dir_ / "end.txt");
  ASSERT_GE(live.size(), 3u) << "too few blocks compared";
  std::vector<uint8_t> checkBlock;
  for (const auto& entry : std::filesystem::directory_iterator(dir_ / "check1"))
    checkBlock = readCardWav(entry.path());
  ASSERT_EQ(checkBlock.size(), BLOCK) << "no check file of the coincidence";
  const auto checkAt = find(recording, checkBlock);
  ASSERT_TRUE(checkAt) << "the live block is not a stretch of the recording as it was played";

  // The scanner's blocks on the live grid, and the place of the live ones among them.
  const auto scan = [&](size_t from) {
    writeCardWav(dir_ / "aligned.wav",
                 std::vector<uint8_t>(recording.begin() + from, recording.end()));
    const ProcessResult s = runProcess({buildPath("tools/scan/kelvarin-scan").string(), "--blocks",
                                        "--format", "csv", "pattern1.wav", "aligned.wav"},
                                       dir_.path());
    EXPECT_LE(s.status, 1) << s.err;  // 0: the pattern found, 1: not found
    std::vector<int> values;
    for (const std::string& row : lines(s.out)) {
      unsigned block = 0, value = 0;
      double start = 0;
      if (std::sscanf(row.c_str(), "%u,%lf,%u", &block, &start, &value) == 3)
        values.push_back(static_cast<int>(value));
    }
    return values;
  };
  const size_t grid = *checkAt % BLOCK;
  const std::vector<int> scanned = scan(grid);
  // The first live block is compared with the random words a comparison
  // starts with, every later one with its predecessor: those are matched.
  std::optional<size_t> first;
  for (size_t b = 0; b + live.size() <= scanned.size() && !first; ++b) {
    if (std::equal(live.begin() + 1, live.end(), scanned.begin() + static_cast<long>(b) + 1))
      first = b;
  }
  ASSERT_TRUE(first) << "live " << ::testing::PrintToString(live) << "\nscanned "
                     << ::testing::PrintToString(scanned);
  // Scanned from the first live block on, the first value matches too.
  const std::vector<int> fromStart = scan(grid + *first * BLOCK);
  ASSERT_GE(fromStart.size(), live.size());
  EXPECT_EQ(std::vector<int>(fromStart.begin(), fromStart.begin() + static_cast<long>(live.size())),
            live);
  EXPECT_TRUE(std::any_of(live.begin(), live.end(), [](int v) { return v >= 27; }))
      << "the planted pattern makes a coincidence";
}

// The server dies (as kill -9 or a crash) and comes back while the CD input,
// passed through to the output file, hears its monitor: the input is lost,
// reported, and back by itself with the new server's sound, no key pressed;
// the outage is counted.
TEST_F(SoundServer, InputComesBackByItselfAfterTheServerRestarts) {
  const std::vector<uint8_t> before = noise(30 * RATE_HZ, 3);
  const std::vector<uint8_t> after = noise(30 * RATE_HZ, 4);
  writeCardWav(dir_ / "before.wav", before);
  writeCardWav(dir_ / "after.wav", after);

  const pid_t firstPlayer = play("before.wav");
  ProcessResult r;
  std::thread run([&] {
    r = runKelvarin("wait 0.5\nkey Space\nwait 10.5\n",
                    {"--cd", MONITOR_INPUT, "--line-in", "silence", "--mic", "silence", "--output",
                     "out.wav", "--audio-stats", "--audio-log", "audio.log"});
  });
  std::this_thread::sleep_for(3500ms);
  server_.kill();
  waitForProcess(firstPlayer);  // it loses its server too
  std::this_thread::sleep_for(1s);
  const bool restarted = server_.start();
  const auto serverBack = std::chrono::system_clock::now();
  const pid_t secondPlayer = restarted ? play("after.wav") : -1;
  run.join();
  if (secondPlayer > 0) stop(secondPlayer);
  ASSERT_TRUE(restarted) << server_.failure();
  ASSERT_EQ(r.status, 0) << r.err;

  const std::string device =
      std::string("kelvarin: capture device '") + NULL_SINK_MONITOR + "' for CD ";
  const auto reported = lines(r.err);
  ASSERT_EQ(reported.size(), 3u) << r.err;
  EXPECT_EQ(reported[0], device +
                             "lost (the device or its sound server went away); "
                             "using silence until it is back");
  EXPECT_EQ(reported[1].rfind(device + "is back, after ", 0), 0u) << reported[1];
  EXPECT_EQ(reported[2].rfind(CD_FROM_MONITOR, 0), 0u) << reported[2];
  EXPECT_NE(reported[2].find(", outages 1 ("), std::string::npos) << reported[2];

  // The log has the same lines at once, with the time of each.
  const auto logged = lines(fileText(dir_ / "audio.log"));
  ASSERT_EQ(logged.size(), 3u) << joinedLines(logged);
  for (size_t i = 0; i < logged.size(); ++i)
    EXPECT_EQ(logged[i].substr(24), reported[i]) << logged[i];
  const double recoverySeconds =
      std::chrono::duration<double>(logTime(logged[1]) - serverBack).count();
  std::cout << "input back " << recoverySeconds << " s after the server\n";
  RecordProperty("recovery_ms", static_cast<int>(recoverySeconds * 1000));

  // What the card heard after the restart is the new server's sound.
  EXPECT_GE(longestStretch(readCardWav(dir_ / "out.wav"), after), RATE_HZ)
      << "not a second of the sound played after the restart reached the input";
}

// A desktop whose server starts after the program: SDL's audio began
// without it (on another driver), and is started afresh while nothing of it
// is open, so the input and the output find the server once it is there.
TEST(SoundServerLater, InputAndOutputFindAServerThatStartsAfterTheProgram) {
  ASSERT_TRUE(std::filesystem::exists(kelvarinExecutable())) << kelvarinExecutable();
  PulseServer server(false);
  ScratchDirectory dir;
  std::ofstream(dir / "keys.txt") << "wait 0.5\nkey Space\nwait 8.5\n";
  ProcessResult r;
  std::thread run([&] {
    r = runProcess(
        {kelvarinExecutable().string(), "--frontend", "headless", "--keys", "keys.txt", "--cd",
         MONITOR_INPUT, "--line-in", "silence", "--mic", "silence", "--audio-stats"},
        dir.path());
  });
  std::this_thread::sleep_for(2s);
  const bool started = server.start();
  run.join();
  server.kill();
  if (!started) GTEST_SKIP() << "no private sound server: " << server.failure();
  ASSERT_EQ(r.status, 0) << r.err;
  const std::string capture = std::string("capture device '") + NULL_SINK_MONITOR + "' for CD";
  for (const std::string& line : std::vector<std::string>{
           "kelvarin: no capture device '" + std::string(NULL_SINK_MONITOR) + "' for CD (SDL: ",
           "kelvarin: no playback device (SDL: ", "kelvarin: " + capture + " is there now, after ",
           std::string("kelvarin: playback device default is there now, after "),
           CD_FROM_MONITOR + "overruns 0 (0 samples dropped)"}) {
    EXPECT_NE(r.err.find(line), std::string::npos) << line << "\nin\n" << r.err;
  }
  EXPECT_NE(r.err.find(", outages 1 ("), std::string::npos) << r.err;
}

// A server that hangs (stopped, as under a debugger or a frozen desktop):
// the input is reported lost once no samples come, and back once they do.
TEST_F(SoundServer, InputOfAServerThatHangsIsReportedLostAndComesBack) {
  writeCardWav(dir_ / "sound.wav", noise(30 * RATE_HZ, 5));
  const pid_t player = play("sound.wav");
  ProcessResult r;
  std::thread run([&] {
    r = runKelvarin("wait 0.5\nkey Space\nwait 10.5\n",
                    {"--cd", MONITOR_INPUT, "--line-in", "silence", "--mic", "silence", "--output",
                     "none", "--audio-stats"});
  });
  std::this_thread::sleep_for(3s);
  server_.freeze();
  std::this_thread::sleep_for(3500ms);
  server_.thaw();
  run.join();
  stop(player);
  ASSERT_EQ(r.status, 0) << r.err;
  const std::string device =
      std::string("kelvarin: capture device '") + NULL_SINK_MONITOR + "' for CD ";
  const auto reported = lines(r.err);
  ASSERT_EQ(reported.size(), 3u) << r.err;
  EXPECT_EQ(reported[0], device + "lost (no samples for 2 s); using silence until it is back");
  EXPECT_EQ(reported[1].rfind(device + "is back, after ", 0), 0u) << reported[1];
  EXPECT_NE(reported[2].find(", outages 1 ("), std::string::npos) << reported[2];
}

// The card's output on the sink: a pattern played from the menu reaches the
// monitor unchanged, and the output's counts at exit show no overrun.
TEST_F(SoundServer, PatternPlayedReachesTheSinkUnchanged) {
  const std::vector<uint8_t> pattern = noise(BLOCK, 9);
  writeCardWav(dir_ / "pattern1.wav", pattern);
  const pid_t recorder =
      startProcess({"parecord", std::string("--device=") + NULL_SINK_MONITOR_SOURCE, "--format=u8",
                    "--rate=6144", "--channels=1", "--raw", "recorded.raw"},
                   dir_.path());
  // The recording runs once the monitor delivers (its silence, to begin with).
  const auto deadline = std::chrono::steady_clock::now() + 10s;
  std::error_code error;
  while (std::filesystem::file_size(dir_ / "recorded.raw", error) == 0 &&
         std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(50ms);
  // PLAY Pattern-1, once the playback device plays (a null sink takes over a
  // second to begin).
  const ProcessResult r =
      runKelvarin("wait 0.5\nkey Space\nwait 3\nkey Down\nkey Down\nkey Enter\nwait 4.5\n",
                  {"--cd", "silence", "--line-in", "silence", "--mic", "silence", "--audio-stats"});
  kill(recorder, SIGINT);
  waitForProcess(recorder);
  ASSERT_EQ(r.status, 0) << r.err;
  const auto reported = lines(r.err);
  ASSERT_EQ(reported.size(), 1u) << r.err;
  EXPECT_EQ(reported[0].rfind("kelvarin: output to playback device default: overruns 0 (0 "
                              "samples dropped), underruns ",
                              0),
            0u)
      << reported[0];
  EXPECT_TRUE(find(fileBytes(dir_ / "recorded.raw"), pattern))
      << "the pattern did not reach the sink as it is";
}

}  // namespace
}  // namespace kelvarin::testing
