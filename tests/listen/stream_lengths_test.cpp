// Streams as they come from other programs, at full speed and longer than any ring:
// nothing dropped, read to their end whatever their WAV header says, reloads that
// never report a sound twice, and an endless device read until stopped.
#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <optional>
#include <thread>

#include "detect/stream_position.hpp"
#include "event_lines.hpp"
#include "listen_process.hpp"
#include "planted_sounds.hpp"
#include "scan/tool_run.hpp"
#include "support/sound_files.hpp"

namespace kelvarin::testing {
namespace {

using namespace std::chrono_literals;

std::string occurrenceText(const std::string& line) {
  return cat(field(line, "pattern"), " ", field(line, "name"), " ",
             secondsField(line, "start_seconds"), " ", field(line, "value"), " ",
             field(line, "block"));
}

std::vector<std::string> occurrencesIn(const std::vector<std::string>& lines) {
  std::vector<std::string> found;
  for (const std::string& line : lines) {
    if (line.starts_with("{\"event\":\"occurrence\"") || line.starts_with("{\"pattern\"")) {
      found.push_back(occurrenceText(line));
    }
  }
  return found;
}

size_t timesSaid(const std::string& text, const std::string& part) {
  size_t count = 0;
  for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) {
    ++count;
  }
  return count;
}

// The card's WAV header and samples, its data length as given.
std::vector<uint8_t> wavStream(const std::filesystem::path& file, uint32_t dataLength) {
  const std::string whole = readWhole(file);
  std::vector<uint8_t> bytes(whole.begin(), whole.end());
  constexpr size_t DATA_LENGTH_AT = 40;  // writeCardWav's header
  for (int i = 0; i < 4; ++i) bytes[DATA_LENGTH_AT + i] = (dataLength >> (8 * i)) & 0xFF;
  return bytes;
}

// Eight minutes of the planted sounds (the recording twenty times over, far more than
// the listener's ring of 85 s) written into the listener's and the scanner's standard
// input as fast as they take it: as WAV with a data length of 0, of each sentinel
// that writers put there, or of ten seconds, and as raw PCM. Both read each stream to
// its end, the listener drops nothing and finds every sound that kelvarin-scan finds
// in the file, and going past a header that announced less is said once.
TEST_F(PlantedSounds, StreamsAtFullSpeedAreReadWholeWhateverTheirHeadersSay) {
  std::signal(SIGPIPE, SIG_IGN);  // a tool that stops reading fails the write, not the test
  std::vector<uint8_t> longer;
  for (int copy = 0; copy < 20; ++copy)
    longer.insert(longer.end(), recording.begin(), recording.end());
  writeCardWav(dir / "long.wav", longer);
  const std::vector<std::string> patterns{path("a.wav"), path("b.wav"), path("c.wav")};
  const ToolRun scan = runScan(
      dir, cat("--format jsonl --no-header ", quoted(dir / "a.wav"), " ", quoted(dir / "b.wav"),
               " ", quoted(dir / "c.wav"), " ", quoted(dir / "long.wav")));
  ASSERT_EQ(scan.exitCode, 0) << scan.err;
  const std::vector<std::string> expected = occurrencesIn(lines(scan.out));
  ASSERT_EQ(expected.size(), 40u);

  struct Case {
    const char* what;
    std::optional<uint32_t> dataLength;  // none: raw PCM
  };
  const Case cases[] = {{"a data length of 0", 0},
                        {"0x7FFFFFFF", 0x7FFFFFFF},
                        {"0x80000000 (arecord)", 0x80000000},
                        {"0xFFFFFFFF (ffmpeg)", 0xFFFFFFFF},
                        {"ten seconds", 10 * SAMPLE_RATE},
                        {"raw PCM", std::nullopt}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::vector<uint8_t> stream =
        c.dataLength ? wavStream(dir / "long.wav", *c.dataLength) : longer;
    std::vector<std::string> raw;
    if (!c.dataLength) raw = {"--raw", "u8:6144:1"};
    const bool pastItsHeader = c.dataLength && *c.dataLength < longer.size();

    std::vector<std::string> arguments{"--input", "-", "--status-every", "0"};
    arguments.insert(arguments.end(), raw.begin(), raw.end());
    ListenProcess listener(listen(arguments), dir.path());
    ASSERT_TRUE(listener.write(stream));
    listener.closeInput();
    const std::vector<std::string> events = allLines(listener);
    EXPECT_EQ(listener.wait(), 0) << listener.errors();
    EXPECT_EQ(occurrencesIn(events), expected);
    ASSERT_FALSE(events.empty());
    EXPECT_EQ(field(events.back(), "reason"), "end of input");
    EXPECT_EQ(field(events.back(), "dropped_samples"), "0");
    EXPECT_EQ(secondsField(events.back(), "stream_seconds"),
              detect::secondsText(static_cast<int64_t>(longer.size())));
    EXPECT_EQ(timesSaid(listener.errors(), "standard input goes on past the"),
              pastItsHeader ? 1u : 0u)
        << listener.errors();

    std::vector<std::string> scanArguments{toolPath(SCAN_TOOL).string(), "--format", "jsonl",
                                           "--no-header"};
    scanArguments.insert(scanArguments.end(), patterns.begin(), patterns.end());
    scanArguments.push_back("-");
    scanArguments.insert(scanArguments.end(), raw.begin(), raw.end());
    ListenProcess scanner(scanArguments, dir.path());
    ASSERT_TRUE(scanner.write(stream));
    scanner.closeInput();
    EXPECT_EQ(scanner.wait(), 0) << scanner.errors();
    EXPECT_EQ(occurrencesIn(lines(scanner.restOfOutput())), expected);
    EXPECT_EQ(timesSaid(scanner.errors(), "standard input goes on past the"),
              pastItsHeader ? 1u : 0u)
        << scanner.errors();
  }
}

// SIGHUP while a sound is being found (the block that found it scored, the next not
// yet), and then a burst of them along the rest of the stream: the same pattern file
// keeps the occurrence in progress, so the sound is reported once, as a scan reports it.
TEST_F(PlantedSounds, ReloadsWhileASoundIsFoundReportItOnce) {
  // A sound that repeats itself every 2,000 samples agrees with itself shifted by that
  // much: planted 100 samples before block 5 begins, it has windows close to its start
  // in blocks 5 and 6, so an occurrence made final between them would come twice.
  std::vector<uint8_t> periodic(BLOCK);
  const std::vector<uint8_t> motif = noise(2000, 13);
  for (size_t i = 0; i < BLOCK; ++i) periodic[i] = motif[i % motif.size()];
  std::vector<uint8_t> stream = noise(10 * BLOCK, 50);
  std::copy(periodic.begin(), periodic.end(), stream.begin() + 5 * BLOCK - 100);
  writeCardWav(dir / "periodic.wav", periodic);
  writeCardWav(dir / "stream.wav", stream);
  const ToolRun scan = runScan(dir, cat("--format jsonl --no-header ", quoted(dir / "periodic.wav"),
                                        " ", quoted(dir / "stream.wav")));
  const std::vector<std::string> expected = occurrencesIn(lines(scan.out));
  ASSERT_EQ(expected.size(), 1u) << scan.out;

  ListenProcess listener({listenTool(), path("periodic.wav"), "--input", "-", "--raw", "u8:6144:1",
                          "--status-every", "0.02"},
                         dir.path());
  ASSERT_TRUE(listener.lineWith("\"event\":\"started\"", 5s)) << listener.errors();
  ASSERT_TRUE(listener.write(std::span(stream).first(6 * BLOCK)));
  std::optional<std::string> status;
  do {
    status = listener.lineWith("\"event\":\"status\"", 5s);
    ASSERT_TRUE(status) << listener.errors();
  } while (field(*status, "blocks") != "6");
  kill(listener.pid(), SIGHUP);
  ASSERT_TRUE(listener.lineWith("\"event\":\"reloaded\"", 5s)) << listener.errors();
  for (size_t at = 6 * BLOCK; at < stream.size(); at += BLOCK / 4) {
    for (int burst = 0; burst < 10; ++burst) kill(listener.pid(), SIGHUP);
    ASSERT_TRUE(
        listener.write(std::span(stream).subspan(at, std::min(BLOCK / 4, stream.size() - at))));
    std::this_thread::sleep_for(2ms);
  }
  listener.closeInput();
  const std::vector<std::string> events = allLines(listener);
  EXPECT_EQ(listener.wait(), 0) << listener.errors();
  EXPECT_EQ(occurrencesIn(events), expected);
  EXPECT_GT(ofKind(events, "reloaded").size(), 1u);
}

// Raw PCM from a device never ends: /dev/zero, silence in 16-bit samples, is read
// block after block for as long as the listener runs, and SIGTERM ends it cleanly.
TEST_F(PlantedSounds, AnEndlessDeviceOnStandardInputIsReadUntilStopped) {
  std::vector<std::string> command{"/bin/sh", "-c", "exec \"$0\" \"$@\" < /dev/zero"};
  const std::vector<std::string> listener =
      listen({"--input", "-", "--raw", "s16le:6144:1", "--status-every", "0.05"});
  command.insert(command.end(), listener.begin(), listener.end());
  ListenProcess process(command, dir.path());
  std::optional<std::string> status;
  do {
    status = process.lineWith("\"event\":\"status\"", 5s);
    ASSERT_TRUE(status) << process.errors();
  } while (std::stoi(field(*status, "blocks")) < 20);
  EXPECT_EQ(process.stop(SIGTERM), 0) << process.errors();
  const std::vector<std::string> rest = lines(process.restOfOutput());
  ASSERT_FALSE(rest.empty());
  EXPECT_EQ(field(rest.back(), "reason"), "signal");
  EXPECT_EQ(field(rest.back(), "dropped_samples"), "0");
  EXPECT_EQ(field(rest.back(), "occurrences"), "0");
}

}  // namespace
}  // namespace kelvarin::testing
