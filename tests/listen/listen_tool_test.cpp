// kelvarin-listen as a user runs it: events, their files, the log, the matched audio,
// the stop and the refusals.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <thread>

#include "event_lines.hpp"
#include "listen_process.hpp"
#include "planted_sounds.hpp"
#include "scan/tool_run.hpp"
#include "support/sound_files.hpp"

namespace kelvarin::testing {
namespace {

using namespace std::chrono_literals;

// kelvarin-scan's occurrences as the listener reports them: pattern, name, start,
// end, value, block.
std::vector<std::string> scannedOccurrences(const ScratchDirectory& dir,
                                            const std::string& arguments) {
  // A scan that fails is only recorded here, since gtest's ASSERT macros cannot be used in a
  // function that returns a value. The callers therefore check the number of occurrences
  // themselves before they compare anything.
  const ToolRun scan = runScan(dir, "--format jsonl --no-header " + arguments);
  EXPECT_EQ(scan.exitCode, 0) << scan.err;
  std::vector<std::string> found;
  for (const std::string& line : splitLines(scan.out)) {
    found.push_back(cat(field(line, "pattern"), " ", field(line, "name"), " ",
                        secondsField(line, "start_seconds"), " ", secondsField(line, "end_seconds"),
                        " ", field(line, "value"), " ", field(line, "block")));
  }
  return found;
}

// Builds the same six fields in the same order and with the same spacing as scannedOccurrences,
// because the tests compare the two lists as plain text. A field added or reordered in one has to
// change in the other too. Events of other kinds are passed over, and the order of the output is
// kept, so the comparison covers order as well.
std::vector<std::string> listenedOccurrences(const std::vector<std::string>& lines) {
  std::vector<std::string> found;
  for (const std::string& line : ofKind(lines, "occurrence")) {
    found.push_back(cat(field(line, "pattern"), " ", field(line, "name"), " ",
                        secondsField(line, "start_seconds"), " ", secondsField(line, "end_seconds"),
                        " ", field(line, "value"), " ", field(line, "block")));
  }
  return found;
}

TEST_F(PlantedSounds, AFileGivesTheScannersOccurrencesAsEvents) {
  // The FLAC copy has another rate and two channels, so the second pass of the loop also covers
  // input that differs from the WAV file in format, rate and channel count.
  writeSndfile(dir / "recording.flac", SF_FORMAT_FLAC | SF_FORMAT_PCM_16, 22050, 2,
               heldStereo(recording, 22050));
  for (const std::string file : {"recording.wav", "recording.flac"}) {
    SCOPED_TRACE(file);
    // The expected list comes from a scan of the very file the listener is about to read, so
    // nothing about positions or values is written into the test. The patterns go first and the
    // recording last.
    const std::vector<std::string> expected =
        scannedOccurrences(dir, cat(quoted(dir / "a.wav"), " ", quoted(dir / "b.wav"), " ",
                                    quoted(dir / "c.wav"), " ", quoted(dir / file)));
    // Two empty lists would compare equal, so without this check a scan that found nothing would
    // let the comparison below pass.
    ASSERT_EQ(expected.size(), 2u);
    ListenProcess listener(listen({"--input", path(file)}), dir.path());
    const std::vector<std::string> lines = allLines(listener);
    EXPECT_EQ(listener.wait(), 0) << listener.errors();
    // Four is the least a good run can give: started, two occurrences and stopped. The check also
    // has to stand before front() and back(), which are undefined on an empty vector.
    ASSERT_GE(lines.size(), 4u);
    EXPECT_EQ(kindOf(lines.front()), "started");
    EXPECT_EQ(field(lines.front(), "input"), path(file));
    EXPECT_EQ(kindOf(lines.back()), "stopped");
    EXPECT_EQ(field(lines.back(), "reason"), "end of input");
    EXPECT_EQ(field(lines.back(), "occurrences"), "2");
    // Compared as raw JSON text, so the order of the names and the absence of spaces count. The
    // pattern c is listened for too but does not occur, and a name without occurrences is left out
    // rather than given as 0.
    EXPECT_EQ(field(lines.back(), "occurrences_by_name"), "{\"a\":1,\"b\":1}");
    EXPECT_EQ(listenedOccurrences(lines), expected);
    for (const std::string& line : ofKind(lines, "occurrence")) {
      // Milliseconds and a numeric offset are both required: UTC has to appear as +00:00, as a
      // trailing Z would not match.
      EXPECT_TRUE(
          std::regex_match(field(line, "start"),
                           std::regex(R"(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{3}[+-]\d\d:\d\d)")))
          << line;
    }
  }
}

// --method spectrum: the input at its own rate (here 22,050 Hz, two channels, from a
// file and from standard input), the scanner's occurrences with their positions at
// that rate, each heard early and confirmed, and each match saved at that rate: its
// sound and a second either side.
TEST_F(PlantedSounds, TheSpectrumMethodGivesTheScannersOccurrencesAtTheInputsRate) {
  constexpr int RATE = 22050;
  // Takes the place of the fixture's recording.wav for this test, so the file and the pipe below
  // both deliver 22,050 Hz stereo.
  writeSndfile(dir / "recording.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_16, RATE, 2,
               heldStereo(recording, RATE));
  // Ends in a space because both command lines below put their next argument directly after it.
  const std::string patterns =
      cat(quoted(dir / "a.wav"), " ", quoted(dir / "b.wav"), " ", quoted(dir / "c.wav"), " ");
  const std::vector<std::string> expected =
      scannedOccurrences(dir, cat("--method spectrum ", patterns, quoted(dir / "recording.wav")));
  ASSERT_EQ(expected.size(), 2u);
  ListenProcess fromFile(listen({"--method", "spectrum", "--input", path("recording.wav"),
                                 "--save-matches", path("matches")}),
                         dir.path());
  const std::vector<std::string> lines = allLines(fromFile);
  EXPECT_EQ(fromFile.wait(), 0) << fromFile.errors();
  ASSERT_GE(lines.size(), 4u);
  EXPECT_EQ(field(lines.front(), "method"), "spectrum");
  EXPECT_EQ(field(lines.front(), "sample_rate"), std::to_string(RATE));
  EXPECT_EQ(field(lines.front(), "threshold"), "55");
  EXPECT_EQ(listenedOccurrences(lines), expected);
  const std::vector<std::string> occurrences = ofKind(lines, "occurrence");
  ASSERT_EQ(occurrences.size(), 2u);
  // Each heard early, before its occurrence, which names that heard event.
  EXPECT_TRUE(ofKind(lines, "withdrawn").empty());
  for (const std::string& occurrence : occurrences) {
    SCOPED_TRACE(occurrence);
    // The occurrence's "heard" field is a JSON array of ids compared as text: for a heard event
    // with id 3 it must be exactly "[3]". An occurrence that named two heard events, or none,
    // would match no line.
    const auto confirmed = std::find_if(lines.begin(), lines.end(), [&](const std::string& line) {
      return kindOf(line) == "heard" &&
             field(occurrence, "heard") == cat("[", field(line, "id"), "]");
    });
    // Has to be fatal, because the iterator is dereferenced below.
    ASSERT_NE(confirmed, lines.end());
    // Both iterators point into the same vector, so the smaller one is the line that was written
    // earlier. The occurrence is searched for by its text, as ofKind hands back a separate list.
    EXPECT_LT(confirmed, std::find(lines.begin(), lines.end(), occurrence));
    // Confirmation must not move or rescore the match: these four fields have to be the same text
    // in both events.
    for (const char* name : {"pattern", "start_seconds", "end_seconds", "value"}) {
      EXPECT_EQ(field(*confirmed, name), field(occurrence, name)) << name;
    }
    const std::string bytes = readWhole(field(occurrence, "match_file"));
    ASSERT_GT(bytes.size(), 44u);
    // Bytes 24 and up of a WAV header hold the sample rate, lowest byte first. 22050 is 34 + 86 *
    // 256, so the bytes are 34 and 86, and two of them are enough for rates up to 65535. The casts
    // keep a char above 127 from turning negative and spoiling the sum.
    EXPECT_EQ(static_cast<uint8_t>(bytes[24]) | static_cast<uint8_t>(bytes[25]) << 8, RATE);
    // The 2 is the second before the sound plus the second after it. A 3 s occurrence gives 5 s,
    // or 110,250 frames of two bytes each after the 44-byte header. The tolerance of 0.002 s is
    // about 44 frames.
    const double seconds = std::stod(secondsField(occurrence, "end_seconds")) -
                           std::stod(secondsField(occurrence, "start_seconds")) + 2;
    EXPECT_NEAR(static_cast<double>(bytes.size() - 44) / 2, seconds * RATE, 0.002 * RATE);
  }

  // A shell pipeline returns the status of its last command, so exitCode is the listener's and not
  // that of cat. The pipe carries the WAV file with its header, which is why no --raw description
  // is given.
  const ToolRun piped =
      runCommand(dir, cat("cat ", quoted(dir / "recording.wav"), " | ", quoted(listenTool()),
                          " --method spectrum ", patterns, "--input -"));
  EXPECT_EQ(piped.exitCode, 0) << piped.err;
  EXPECT_EQ(listenedOccurrences(splitLines(piped.out)), expected);
}

// Stopped by a signal mid-run: what was captured is scored, the totals go out, exit 0.
TEST_F(PlantedSounds, SigtermAndSigintStopWithTotalsAndStatusZero) {
  for (const int signal : {SIGTERM, SIGINT}) {
    SCOPED_TRACE(signal);
    // --realtime keeps the file from being read to its end at once, so the signal arrives while
    // input is still coming. The short status interval gives the test lines to wait for.
    ListenProcess listener(
        listen({"--input", path("recording.wav"), "--realtime", "--status-every", "0.2"}),
        dir.path());
    ASSERT_TRUE(listener.lineWith("\"event\":\"started\"", 5s)) << listener.errors();
    // Until the first quarter-second piece of the file has come in.
    std::optional<std::string> status;
    // With a status every 0.2 s and pieces of a quarter second, the first status can still report
    // 0 seconds, hence the loop. The ASSERT inside it ends the test when no status comes for 5 s,
    // before the loop condition would read an empty optional.
    do {
      status = listener.lineWith("\"event\":\"status\"", 5s);
      ASSERT_TRUE(status);
    } while (std::stod(field(*status, "stream_seconds")) == 0);
    EXPECT_EQ(field(*status, "dropped_samples"), "0");
    EXPECT_EQ(listener.stop(signal), 0) << listener.errors();
    const std::vector<std::string> rest = splitLines(listener.restOfOutput());
    // Guards back() below, which is undefined on an empty vector.
    ASSERT_FALSE(rest.empty());
    const std::string& stopped = rest.back();
    EXPECT_EQ(kindOf(stopped), "stopped");
    EXPECT_EQ(field(stopped, "reason"), "signal");
    EXPECT_EQ(field(stopped, "signal"), signal == SIGTERM ? "SIGTERM" : "SIGINT");
    EXPECT_EQ(field(stopped, "blocks"), "0");  // stopped within the first 3 s
    // One quarter-second piece has come in by now, so even the earliest stop reports more than 0.1
    // s. The partial block counts as stream time though no whole block was scored.
    EXPECT_GT(std::stod(field(stopped, "stream_seconds")), 0.1);
    EXPECT_EQ(field(stopped, "occurrences"), "0");
    EXPECT_EQ(field(stopped, "input_overruns"), "0");
  }
}

// --events appends, syncs every line, and a SIGKILL mid-run leaves only whole lines.
TEST_F(PlantedSounds, AnEventsFileKeepsEveryFinishedLineThroughSigkill) {
  const std::string events = path("events.jsonl");
  {
    // This run has no --realtime and ends by itself, leaving a complete started-to-stopped record
    // in the file. The inner scope closes it before the second run opens the same file.
    ListenProcess first(listen({"--input", path("recording.wav"), "--events", events}), dir.path());
    EXPECT_EQ(first.wait(), 0) << first.errors();
    EXPECT_EQ(first.restOfOutput(), "") << "nothing on standard output";
  }
  // A status every 0.01 s keeps the file busy, so the kill comes amid frequent writes. In 700 ms
  // that is up to about 70 lines, of which the test asks for only 10, to allow for a slow machine.
  ListenProcess second(listen({"--input", path("recording.wav"), "--realtime", "--events", events,
                               "--status-every", "0.01"}),
                       dir.path());
  std::this_thread::sleep_for(700ms);
  // SIGKILL cannot be caught, so the listener gets no chance to flush or close anything. The
  // expected 137 follows the shell's convention of 128 plus the signal number.
  EXPECT_EQ(second.stop(SIGKILL), 128 + SIGKILL);

  const std::string text = readWhole(events);
  ASSERT_FALSE(text.empty());
  EXPECT_EQ(text.back(), '\n') << "the last line is whole";
  const std::vector<std::string> lines = splitLines(text);
  const std::vector<std::string> started = ofKind(lines, "started");
  // One started line from each run shows that the second run appended instead of truncating the
  // file.
  ASSERT_EQ(started.size(), 2u);
  EXPECT_EQ(lines.front(), started.front());
  EXPECT_EQ(ofKind(lines, "stopped").size(), 1u) << "the killed run never stopped";
  EXPECT_GE(ofKind(lines, "status").size(), 10u);
  // Checking both ends of each line would also reveal a line broken off in the middle of the file,
  // not just at its end.
  for (const std::string& line : lines) {
    EXPECT_TRUE(line.starts_with("{\"event\":\"") && line.ends_with("}")) << line;
  }
}

// listing.lst: the program's entries byte for byte, with the pattern names as remarks;
// a second run appends, after an empty line.
TEST_F(PlantedSounds, TheLogKeepsTheProgramsFormat) {
  // Hours and days below 10 are padded with a space, not a zero: half past nine is " 9:30".
  const std::string dateTime =
      R"([ 12]\d:\d\d   [ 123]\d (Jan|Feb|Mar|Apr|May|Jun|Jul|Aug|Sep|Oct|Nov|Dec) \d{4})";
  // All three names stand in the Start line, but only a and b have entries, as c does not occur.
  // Finish has no line end of its own: the two line breaks that open the next run supply it, the
  // first ending the Finish line and the second making the empty line.
  const std::string run = "\r\n\r\nStart:   " + dateTime + "   a   b   c" + "\r\n         " +
                          dateTime + "   a" + "\r\n         " + dateTime + "   b" +
                          "\r\nFinish:  " + dateTime;
  for (int runs = 1; runs <= 2; ++runs) {
    ListenProcess listener(listen({"--input", path("recording.wav"), "--log", path("listing.lst")}),
                           dir.path());
    EXPECT_EQ(listener.wait(), 0) << listener.errors();
  }
  const std::string log = readWhole(dir / "listing.lst");
  // regex_match has to cover the whole file, so a byte too many anywhere fails as surely as a
  // missing one.
  EXPECT_TRUE(std::regex_match(log, std::regex(run + run))) << log;
}

// The matched audio: the 3 s of the sound and a second either side, as a WAV file of
// the program's format in the directory given, whatever the pattern's name holds.
// The directory is made when it is missing.
TEST_F(PlantedSounds, SavedMatchesHoldTheSoundAndASecondEitherSideInTheirDirectory) {
  // Used as they stand, these names would lead out of the directory ("../up") or into a
  // subdirectory ("b/c"). They go to the first two patterns in order, so the occurrences of a and
  // b carry them.
  ListenProcess listener(listen({"--input", path("recording.wav"), "--save-matches",
                                 path("saved/matches"), "--name", "../up", "--name", "b/c"}),
                         dir.path());
  const std::vector<std::string> lines = allLines(listener);
  EXPECT_EQ(listener.wait(), 0) << listener.errors();
  const std::vector<std::string> occurrences = ofKind(lines, "occurrence");
  ASSERT_EQ(occurrences.size(), 2u);
  const size_t starts[] = {A_START, B_START};
  for (size_t i = 0; i < 2; ++i) {
    const std::filesystem::path file = field(occurrences[i], "match_file");
    EXPECT_EQ(file.parent_path(), dir / "saved/matches");
    // In "../up" the leading dot and the slash each become an underscore while the second dot
    // stays, giving "_._up"; "b/c" becomes "b_c". The digits after the name are a date and a time
    // to the millisecond.
    EXPECT_TRUE(std::regex_match(
        file.filename().string(),
        std::regex((i == 0 ? "_._up" : "b_c") + std::string(R"(-\d{8}-\d{6}\.\d{3}\.wav)"))))
        << file;
    // At 6144 one-byte samples a second this is 6144 + 18432 + 6144 = 30720 samples, so the file
    // has 30764 bytes with its header. The subtraction is unsigned: a sound planted less than a
    // second into the recording would make it wrap.
    const std::vector<uint8_t> expected(
        recording.begin() + static_cast<std::ptrdiff_t>(starts[i] - 6144),
        recording.begin() + static_cast<std::ptrdiff_t>(starts[i] + BLOCK + 6144));
    const std::string bytes = readWhole(file);
    ASSERT_EQ(bytes.size(), 44 + expected.size());
    EXPECT_EQ(bytes.substr(0, 4), "RIFF");
    EXPECT_EQ(bytes.substr(44), std::string(expected.begin(), expected.end()));
  }
  size_t files = 0;
  // The fixture's own WAV files lie directly in the scratch directory and are left out, so only
  // files in subdirectories are counted.
  for (const auto& entry : std::filesystem::recursive_directory_iterator(dir.path())) {
    if (entry.path().extension() == ".wav" && entry.path().parent_path() != dir.path()) ++files;
  }
  EXPECT_EQ(files, 2u) << "no file anywhere else";
}

// SIGHUP: the pattern files are read again (a broken one keeps the old patterns and
// says why), and the events file is opened again by its name, as after a rotation.
TEST_F(PlantedSounds, SighupReloadsThePatternsAndReopensTheEventsFile) {
  const std::string events = path("events.jsonl");
  ListenProcess listener(listen({"--input", path("recording.wav"), "--realtime", "--events", events,
                                 "--name", "first"}),
                         dir.path());
  // Polls because the events go to a file and not to the pipe. The file is opened by name on each
  // round, so after the rename it is the new file that is read. The text returned begins at
  // `part`, not at the start of the line, and is empty when 5 s pass without a match.
  auto waitForLine = [&](const std::string& file, const std::string& part) {
    const auto deadline = std::chrono::steady_clock::now() + 5s;
    while (std::chrono::steady_clock::now() < deadline) {
      const std::string text = readWhole(file);
      const size_t at = text.find(part);
      if (at != std::string::npos) return text.substr(at, text.find('\n', at) - at);
      std::this_thread::sleep_for(20ms);
    }
    return std::string();
  };
  // SIGHUP ends a process that has not yet set up a handler, so no signal is sent before the
  // listener has reported its start. The rename below needs the file to exist as well.
  ASSERT_NE(waitForLine(events, "\"event\":\"started\""), "") << listener.errors();

  // A rename does not affect a descriptor that is already open: without reopening, the listener
  // would go on writing to events.jsonl.1. Finding the reload under the old name therefore proves
  // that the file was opened again.
  std::filesystem::rename(events, path("events.jsonl.1"));
  kill(listener.pid(), SIGHUP);
  const std::string reloaded = waitForLine(events, "\"event\":\"reloaded\"");
  ASSERT_NE(reloaded, "") << "the new events file has the reload";
  // The name given with --name must still belong to a.wav after the reload.
  EXPECT_NE(field(reloaded, "patterns").find("\"name\":\"first\",\"file\":\"" + path("a.wav")),
            std::string::npos)
      << reloaded;

  // Only one of the pattern files is spoiled, yet the whole reload has to fail, and the reason has
  // to name that file.
  std::ofstream(dir / "b.wav", std::ios::trunc) << "no longer a sound";
  kill(listener.pid(), SIGHUP);
  const std::string failed = waitForLine(events, "\"event\":\"reload-failed\"");
  ASSERT_NE(failed, "");
  EXPECT_NE(field(failed, "reason").find("b.wav"), std::string::npos) << failed;
  EXPECT_EQ(listener.stop(SIGTERM), 0);
  EXPECT_NE(listener.errors().find("the old ones stay"), std::string::npos) << listener.errors();
  const std::string text = readWhole(events);
  // The first and the last match are at the same place, so there is no second "reloaded" event.
  // "reload-failed" does not contain the searched text.
  EXPECT_EQ(text.find("\"event\":\"reloaded\""), text.rfind("\"event\":\"reloaded\""))
      << "the failed reload replaced nothing";
  EXPECT_NE(text.find("\"event\":\"stopped\""), std::string::npos);
  EXPECT_EQ(readWhole(path("events.jsonl.1")).find("reloaded"), std::string::npos);
}

// The input fails while it runs (a FLAC file cut short of what its header announces):
// what came before is reported, then stopped says why, and the exit status is 2.
TEST_F(PlantedSounds, AnInputThatFailsMidwayStopsWithStatusTwo) {
  std::vector<short> frames;
  // Moves unsigned 8-bit samples centred on 128 to signed 16-bit: 128 becomes 0, 0 becomes -32768
  // and 255 becomes 32512, so nothing overflows.
  for (const uint8_t sample : recording) frames.push_back(static_cast<short>((sample - 128) * 256));
  writeSndfile(dir / "whole.flac", SF_FORMAT_FLAC | SF_FORMAT_PCM_16, 6144, 1, frames);
  const std::string whole = readWhole(dir / "whole.flac");
  // Keeps the first nine tenths of the bytes, header included, so the header still announces the
  // full length. Both planted sounds must lie before the cut, as two occurrences are expected
  // below.
  std::ofstream(dir / "cut.flac", std::ios::binary) << whole.substr(0, whole.size() * 9 / 10);
  ListenProcess listener(listen({"--input", path("cut.flac")}), dir.path());
  const std::vector<std::string> lines = allLines(listener);
  EXPECT_EQ(listener.wait(), 2);
  EXPECT_EQ(ofKind(lines, "occurrence").size(), 2u);
  ASSERT_FALSE(lines.empty());
  EXPECT_EQ(field(lines.back(), "reason"), "input failed");
  EXPECT_NE(field(lines.back(), "error").find("cut short"), std::string::npos) << lines.back();
  EXPECT_NE(listener.errors().find("cut short"), std::string::npos) << listener.errors();
}

// Standard output's reader goes away: the listener notices at its next line, says so
// and ends with status 2 instead of listening for no one.
TEST_F(PlantedSounds, AnEventsReaderThatGoesAwayEndsTheRun) {
  ListenProcess listener(
      listen({"--input", path("recording.wav"), "--realtime", "--status-every", "0.1"}),
      dir.path());
  // Waiting for the first line makes sure that the reader goes away during the run and not before
  // it.
  ASSERT_TRUE(listener.lineWith("\"event\":\"started\"", 5s)) << listener.errors();
  listener.closeOutput();
  // The next status, due within 0.1 s, meets the closed pipe. SIGPIPE would by default kill the
  // process without a word, so status 2 together with the message shows that the failed write was
  // handled.
  EXPECT_EQ(listener.wait(5s), 2);
  EXPECT_NE(listener.errors().find("cannot write the events: Broken pipe"), std::string::npos)
      << listener.errors();
}

// Refusals before anything starts: one line on standard error (a usage error adds the
// pointer to --help), nothing on standard output, exit status 2.
TEST_F(PlantedSounds, BadInputGivesOneClearLineAndStatusTwo) {
  // As long as a real pattern, 18432 samples or 3 s, so it is refused for its silence and not for
  // its length.
  writeCardWav(dir / "quiet.wav", std::vector<uint8_t>(BLOCK, 128));
  std::ofstream(dir / "text.wav") << "not a sound at all";
  // Each case gives the full command line, as many need a pattern list of their own. `message` is
  // a part of the first error line, not the whole of it.
  struct Case {
    std::vector<std::string> argv;
    std::string message;
  };
  // The numeric cases lie on both sides of the accepted range, and 1e300 is a valid double far
  // beyond what any integer type holds. The messages must repeat the number as the user typed it.
  // The --mqtt cases need no broker, since they are refused for their arguments or for an
  // unreadable file.
  const Case cases[] = {
      {{listenTool(), path("a.wav"), "--bogus"}, "--bogus"},
      {{listenTool(), path("missing.wav"), "--input", path("recording.wav")}, "missing.wav"},
      {{listenTool(), path("text.wav"), "--input", path("recording.wav")}, "text.wav"},
      {{listenTool(), path("quiet.wav"), "--input", path("recording.wav")},
       "is refused: it is silent (every sample is 128): only 0 of its 18432 samples rise, 4833 "
       "are needed"},
      {{listenTool(), path("a.wav"), "--input", path("text.wav")}, "text.wav"},
      {{listenTool(), path("a.wav"), "--input", path("recording.wav"), "--realtime", "--raw",
        "u8:6144:1"},
       "--raw describes standard input"},
      {{listenTool(), path("a.wav"), "--input", "device:"}, "device:NAME"},
      {{listenTool(), path("a.wav"), "--input", "default", "--realtime"}, "--realtime"},
      {{listenTool(), path("a.wav"), "--on-match"}, "--on-match needs a command"},
      {{listenTool(), path("a.wav"), "--events", path("nowhere/events.jsonl")}, "events file"},
      {{listenTool(), path("a.wav"), "--save-matches", path("a.wav")}, "is not a directory"},
      {{listenTool(), path("a.wav"), "--input", path("recording.wav"), "--log",
        path("nowhere/listing.lst")},
       "cannot write to the log"},
      {{listenTool(), path("a.wav"), "--on-match", "kelvarin-no-such-command"},
       "--on-match 'kelvarin-no-such-command': there is no such program in PATH"},
      {{listenTool(), path("a.wav"), "--on-match", path("a.wav")}, "is not a program"},
      {{listenTool(), path("a.wav"), "--on-match-timeout", "0.0001", "--on-match", "true"},
       "'0.0001' is not a number from 0.1 to 86400"},
      {{listenTool(), path("a.wav"), "--on-match-timeout", "1e20", "--on-match", "true"},
       "'1e20' is not a number from 0.1 to 86400"},
      {{listenTool(), path("a.wav"), "--on-match-timeout", "1e300", "--on-match", "true"},
       "'1e300' is not a number from 0.1 to 86400"},
      {{listenTool(), path("a.wav"), "--status-every", "1e300"},
       "'1e300' is not a number of 0 or from 0.01 to 86400"},
      {{listenTool(), path("a.wav"), "--status-every", "0.001"},
       "'0.001' is not a number of 0 or from 0.01 to 86400"},
      {{listenTool(), path("a.wav"), "--mqtt", "http://localhost/t"},
       "give mqtt://HOST[:PORT]/TOPIC, or mqtts:// for TLS"},
      {{listenTool(), path("a.wav"), "--mqtt", "mqtt://localhost/t", "--mqtt-ca-file",
        path("a.wav")},
       "need --mqtt mqtts://"},
      {{listenTool(), path("a.wav"), "--mqtt", "mqtts://localhost/t", "--mqtt-cert-file",
        path("a.wav")},
       "--mqtt-cert-file and --mqtt-key-file go together"},
      {{listenTool(), path("a.wav"), "--mqtt", "mqtts://localhost/t", "--mqtt-ca-file",
        path("missing.pem")},
       "--mqtt-ca-file: cannot read '" + path("missing.pem") + "'"},
      {{listenTool(), path("a.wav"), "--mqtt-discovery"}, "--mqtt-discovery and"},
      {{listenTool(), path("a.wav"), "--mqtt", "mqtt://localhost/t", "--mqtt-discovery", "ha/#"},
       "a prefix is a topic"},
      {{listenTool(), path("a.wav"), "--mqtt", "mqtt://localhost/t", "--mqtt-discovery-remove"},
       "--mqtt-discovery-remove needs --mqtt-discovery"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.message);
    ListenProcess listener(c.argv, dir.path());
    EXPECT_EQ(listener.wait(), 2);
    EXPECT_EQ(listener.restOfOutput(), "");
    const std::vector<std::string> messages = splitLines(listener.errors());
    // Fatal because messages[0] is read below; it ends the whole test, so later cases are not run.
    // The EXPECT checks let the loop go on.
    ASSERT_FALSE(messages.empty());
    EXPECT_LE(messages.size(), 2u) << listener.errors();
    EXPECT_TRUE(messages[0].starts_with("kelvarin-listen: ")) << messages[0];
    EXPECT_NE(messages[0].find(c.message), std::string::npos) << messages[0];
    if (messages.size() == 2) {
      EXPECT_NE(messages[1].find("--help"), std::string::npos);
    }
  }
  std::vector<std::string> tooMany{listenTool()};
  // One more than the limit of 64. The same valid file each time leaves the count as the only
  // ground for refusal, and shows that repeated files count separately.
  for (int i = 0; i < 65; ++i) tooMany.push_back(path("a.wav"));
  ListenProcess listener(tooMany, dir.path());
  EXPECT_EQ(listener.wait(), 2);
  EXPECT_NE(listener.errors().find("at most 64 patterns"), std::string::npos) << listener.errors();
}

}  // namespace
}  // namespace kelvarin::testing
