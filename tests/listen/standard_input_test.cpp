// Standard input: WAV and raw streams give the scanner's occurrences, each event
// comes before the stream has gone two blocks past its sound's end, the end of the
// stream ends the run, and reloaded patterns take over where the stream is.
#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <sstream>

#include "event_lines.hpp"
#include "listen_process.hpp"
#include "planted_sounds.hpp"
#include "scan/tool_run.hpp"
#include "support/sound_files.hpp"

namespace kelvarin::testing {
namespace {

using namespace std::chrono_literals;

std::vector<uint8_t> bytesOf(const std::filesystem::path& file) {
  const std::string text = readWhole(file);
  return {text.begin(), text.end()};
}

std::vector<std::string> linesOf(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

std::string occurrenceText(const std::string& line) {
  return cat(field(line, "pattern"), " ", field(line, "name"), " ",
             secondsField(line, "start_seconds"), " ", secondsField(line, "end_seconds"), " ",
             field(line, "value"), " ", field(line, "block"));
}

// The same bytes on standard input to kelvarin-scan and to the listener give the same
// occurrences, for a WAV stream of the card's format, one that is resampled, and raw
// PCM; the end of the stream ends the run with exit status 0.
TEST_F(PlantedSounds, WavAndRawStreamsGiveTheScannersOccurrences) {
  writeSndfile(dir / "stereo.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_16, 22050, 2,
               heldStereo(recording, 22050));
  writeSndfile(dir / "stereo.raw", SF_FORMAT_RAW | SF_FORMAT_PCM_16 | SF_ENDIAN_LITTLE, 22050, 2,
               heldStereo(recording, 22050));
  struct Case {
    std::string file;
    std::vector<std::string> raw;
  };
  const Case cases[] = {
      {"recording.wav", {}}, {"stereo.wav", {}}, {"stereo.raw", {"--raw", "s16le:22050:2"}}};
  const std::string patterns =
      cat(quoted(dir / "a.wav"), " ", quoted(dir / "b.wav"), " ", quoted(dir / "c.wav"));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    const std::string raw = c.raw.empty() ? "" : c.raw[0] + " " + c.raw[1] + " ";
    const ToolRun scan = runScan(
        dir, cat("--format jsonl --no-header ", raw, patterns, " - < ", quoted(dir / c.file)));
    ASSERT_EQ(scan.exitCode, 0) << scan.err;
    std::vector<std::string> expected;
    for (const std::string& line : linesOf(scan.out)) expected.push_back(occurrenceText(line));
    ASSERT_EQ(expected.size(), 2u);

    std::vector<std::string> arguments{"--input", "-"};
    arguments.insert(arguments.end(), c.raw.begin(), c.raw.end());
    ListenProcess listener(listen(arguments), dir.path());
    ASSERT_TRUE(listener.write(bytesOf(dir / c.file)));
    listener.closeInput();
    const std::vector<std::string> lines = allLines(listener);
    EXPECT_EQ(listener.wait(), 0) << listener.errors();
    std::vector<std::string> found;
    for (const std::string& line : ofKind(lines, "occurrence"))
      found.push_back(occurrenceText(line));
    EXPECT_EQ(found, expected);
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(kindOf(lines.back()), "stopped");
    EXPECT_EQ(field(lines.back(), "reason"), "end of input");
    EXPECT_EQ(field(lines.back(), "dropped_samples"), "0");
  }
}

// Fed in quarter-second pieces, the listener has reported each sound before the
// stream goes two blocks past the sound's end: before each piece that would take it
// there, the test waits for the event (and fails if it does not come).
TEST_F(PlantedSounds, EachEventComesBeforeTheStreamIsTwoBlocksPastItsSound) {
  ListenProcess listener(listen({"--input", "-", "--raw", "u8:6144:1"}), dir.path());
  ASSERT_TRUE(listener.lineWith("\"event\":\"started\"", 5s)) << listener.errors();
  struct Planted {
    const char* name;
    size_t end;
  };
  const Planted planted[] = {{"a", A_START + BLOCK}, {"b", B_START + BLOCK}};
  constexpr size_t PIECE = 1536;
  size_t next = 0;  // the sound whose event is awaited
  for (size_t written = 0; written < recording.size();) {
    const size_t piece = std::min(PIECE, recording.size() - written);
    if (next < 2 && written + piece > planted[next].end + 2 * BLOCK) {
      const std::optional<std::string> event = listener.lineWith("\"event\":\"occurrence\"", 5s);
      ASSERT_TRUE(event) << "no event for " << planted[next].name << " with the stream at "
                         << written << " samples";
      EXPECT_EQ(field(*event, "name"), planted[next].name);
      ++next;
      continue;
    }
    ASSERT_TRUE(listener.write(std::span(recording).subspan(written, piece)));
    written += piece;
    std::this_thread::sleep_for(5ms);
  }
  EXPECT_EQ(next, 2u);
  listener.closeInput();
  EXPECT_EQ(listener.wait(), 0) << listener.errors();
  EXPECT_NE(listener.restOfOutput().find("\"reason\":\"end of input\""), std::string::npos);
}

// SIGHUP mid-stream: the pattern files are read again and the stream goes on with
// what they hold now, from where it is.
TEST_F(PlantedSounds, ReloadedPatternsTakeOverTheStreamWhereItIs) {
  ListenProcess listener(
      {listenTool(), path("c.wav"), "--name", "changing", "--input", "-", "--raw", "u8:6144:1"},
      dir.path());
  ASSERT_TRUE(listener.lineWith("\"event\":\"started\"", 5s)) << listener.errors();
  // Up to block 4, where b begins: c is nowhere in it.
  ASSERT_TRUE(listener.write(std::span(recording).first(4 * BLOCK)));
  writeCardWav(dir / "c.wav", patternB);
  kill(listener.pid(), SIGHUP);
  ASSERT_TRUE(listener.lineWith("\"event\":\"reloaded\"", 5s));
  ASSERT_TRUE(listener.write(std::span(recording).subspan(4 * BLOCK)));
  listener.closeInput();
  const std::vector<std::string> lines = allLines(listener);
  EXPECT_EQ(listener.wait(), 0) << listener.errors();
  const std::vector<std::string> occurrences = ofKind(lines, "occurrence");
  ASSERT_EQ(occurrences.size(), 1u);
  EXPECT_EQ(field(occurrences[0], "name"), "changing");
  EXPECT_EQ(secondsField(occurrences[0], "start_seconds"), "13.139");
  EXPECT_EQ(field(occurrences[0], "block"), "5");
}

TEST_F(PlantedSounds, AStreamThatIsNotSoundGivesOneLineAndStatusTwo) {
  ListenProcess listener(listen({"--input", "-"}), dir.path());
  const std::string text = "this is text, not sound\n";
  listener.write(std::span(reinterpret_cast<const uint8_t*>(text.data()), text.size()));
  listener.closeInput();
  EXPECT_EQ(listener.wait(), 2);
  EXPECT_EQ(listener.restOfOutput(), "");
  const std::vector<std::string> messages = linesOf(listener.errors());
  ASSERT_EQ(messages.size(), 1u) << listener.errors();
  EXPECT_TRUE(messages[0].starts_with("kelvarin-listen: cannot read standard input as sound"))
      << messages[0];
}

}  // namespace
}  // namespace kelvarin::testing
