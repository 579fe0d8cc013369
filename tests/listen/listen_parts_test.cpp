// The listener's parts on their own: the events' text, the log's date and remarks,
// the matched audio's names and bytes, the password file, the --on-match split, and
// the detection thread across a gap in the stream.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <random>
#include <thread>

#include "captured_audio.hpp"
#include "common/command_line.hpp"
#include "detect/batch_scan.hpp"
#include "detection_log_file.hpp"
#include "event_record.hpp"
#include "listen_options.hpp"
#include "live_detection.hpp"
#include "match_saver.hpp"
#include "mqtt_client.hpp"
#include "support/process.hpp"
#include "support/scratch_directory.hpp"

namespace kelvarin::listen {
namespace {

using testing::ScratchDirectory;

// The JSON line is valid UTF-8 with every control character escaped, whatever the
// texts hold; the environment carries the same values, texts with their control
// characters and stray bytes written as \xNN.
TEST(EventRecord, JsonAndEnvironmentSayTheSameSafelyForEach) {
  // The default time point is the clock's epoch; its text depends on the local zone, so the JSON
  // is checked only up to the opening quote of the time and the environment against isoTime of the
  // same moment. At 6144 samples a second, 6144 * 6 samples give 6.0 and -1536 give -0.25.
  EventRecord event("occurrence", WallClock::time_point{});
  event.add("name", "say \"hi\"\n\\")
      .add("value", 45u)
      .add("offset", int64_t{-3})
      .add("saved", true)
      .add("start_seconds", streamSeconds(6144 * 6))
      .add("end_seconds", streamSeconds(-1536))
      .add("patterns", Json::array({1, 2}))
      .add("match-file", "T\xC3\xBCr\xFF\x1B[31m\xC2\x9B");
  const std::string json = event.json();
  EXPECT_TRUE(json.starts_with("{\"event\":\"occurrence\",\"time\":\"")) << json;
  EXPECT_TRUE(
      json.ends_with(",\"name\":\"say \\\"hi\\\"\\n\\\\\",\"value\":45,\"offset\":-3,"
                     "\"saved\":true,\"start_seconds\":6.0,\"end_seconds\":-0.25,"
                     "\"patterns\":[1,2],"
                     "\"match-file\":\"T\xC3\xBCr\xEF\xBF\xBD\\u001b[31m\xC2\x9B\"}"))
      << json;
  const auto environment = event.environment();
  // The pairs are compared in the order in which they were added. A name is put in capitals with
  // its hyphen made an underscore, the array "patterns" gets no variable, and a backslash in the
  // text is not doubled, unlike in the JSON.
  const std::vector<std::pair<std::string, std::string>> expected{
      {"KELVARIN_EVENT", "occurrence"},
      {"KELVARIN_TIME", isoTime(WallClock::time_point{})},
      {"KELVARIN_NAME", "say \"hi\"\\x0a\\"},
      {"KELVARIN_VALUE", "45"},
      {"KELVARIN_OFFSET", "-3"},
      {"KELVARIN_SAVED", "true"},
      {"KELVARIN_START_SECONDS", "6.0"},
      {"KELVARIN_END_SECONDS", "-0.25"},
      {"KELVARIN_MATCH_FILE", "T\xC3\xBCr\\xff\\x1b[31m\\xc2\\x9b"}};
  EXPECT_EQ(environment, expected);
}

// The zone is state of the whole process, and tzset makes the C library take up the changed TZ.
// The later tests that check local times set it themselves, so they do not depend on the order in
// which tests run.
TEST(EventRecord, IsoTimeHasMillisecondsAndTheOffsetOfLocalTime) {
  setenv("TZ", "Europe/Berlin", 1);
  tzset();
  // 2001-03-07 08:05:00.250 UTC, 09:05 in Berlin; 2001-07-01 12:00 UTC, 14:00 in summer.
  const WallClock::time_point march =
      WallClock::from_time_t(983952300) + std::chrono::milliseconds(250);
  EXPECT_EQ(isoTime(march), "2001-03-07T09:05:00.250+01:00");
  // A whole second still has its three decimals, and the offset follows the date: +02:00 in July
  // against +01:00 in March.
  EXPECT_EQ(isoTime(WallClock::from_time_t(993988800)), "2001-07-01T14:00:00.000+02:00");
  setenv("TZ", "UTC", 1);
  tzset();
  // UTC is written as +00:00 rather than Z, so the text has the same length in each zone tested
  // here.
  EXPECT_EQ(isoTime(march), "2001-03-07T08:05:00.250+00:00");
}

// std::tm counts months from 0 and years from 1900, so March 2001 is stored as 2 and 101. The
// weekday and the day of the year stay 0; the result suits only code that does not read them.
std::tm localTime(int hour, int minute, int day, int month, int year) {
  std::tm time{};
  time.tm_hour = hour;
  time.tm_min = minute;
  time.tm_mday = day;
  time.tm_mon = month - 1;
  time.tm_year = year - 1900;
  return time;
}

TEST(DetectionLog, DateTimeTextAndRemarksAsTheProgramWritesThem) {
  // Hour and day are each padded with a blank to two columns, so that 9:05 on the 7th lines up
  // with 14:30 on the 25th; midnight is 0:00.
  EXPECT_EQ(logDateTime(localTime(9, 5, 7, 3, 2001)), " 9:05    7 Mar 2001");
  EXPECT_EQ(logDateTime(localTime(14, 30, 25, 12, 2001)), "14:30   25 Dec 2001");
  EXPECT_EQ(logDateTime(localTime(0, 0, 1, 1, 2024)), " 0:00    1 Jan 2024");
  EXPECT_EQ(logRemark("doorbell"), "doorbell");
  // A remark is cut to 15 characters, which here ends it after the "t" of "than".
  EXPECT_EQ(logRemark("a name longer than fifteen"), "a name longer t");
  // Replacement goes byte by byte: the two bytes of "ü" give two question marks, and so do CR and
  // LF, which would otherwise begin a new line in the log.
  EXPECT_EQ(logRemark("tür\r\nklingel"), "t??r??klingel");
}

TEST(DetectionLog, EntriesAreAppendedAndAnEmptyNameAddsNothing) {
  ScratchDirectory dir;
  setenv("TZ", "UTC", 1);
  tzset();
  DetectionLogFile log(dir / "listing.lst");
  const WallClock::time_point at = WallClock::from_time_t(983952300);  // 8:05, 7 Mar 2001
  // The result tests false when the entry was written; the last check of this test shows the other
  // outcome.
  EXPECT_FALSE(log.start(at, {"one", "", "three"}));
  EXPECT_FALSE(log.coincidence(at, "three"));
  EXPECT_FALSE(log.coincidence(at, ""));
  EXPECT_FALSE(log.finish(at));
  std::ifstream in(dir / "listing.lst", std::ios::binary);
  const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // Each entry begins with its line break instead of ending with one, so the file's last line
  // stays open, and the second break before "Start:" leaves a blank line between runs. The empty
  // name between "one" and "three" takes its separator with it, while a coincidence without a name
  // keeps its date and time.
  EXPECT_EQ(text,
            "\r\n\r\nStart:    8:05    7 Mar 2001   one   three"
            "\r\n          8:05    7 Mar 2001   three"
            "\r\n          8:05    7 Mar 2001"
            "\r\nFinish:   8:05    7 Mar 2001");
  // The log does not make its parent directory. The failure comes back as the result of start, not
  // as an exception from it or from the constructor.
  DetectionLogFile nowhere(dir / "missing" / "listing.lst");
  EXPECT_TRUE(nowhere.start(at, {"one"}));
}

TEST(MatchSaver, NamesStayInTheirDirectoryAndFilesAreTheProgramsWav) {
  setenv("TZ", "UTC", 1);
  tzset();
  const WallClock::time_point at = WallClock::from_time_t(983952300) + std::chrono::milliseconds(7);
  EXPECT_EQ(matchFileName("bell", at), "bell-20010307-080500.007.wav");
  // Each slash becomes an underscore, and so does a leading dot, which would hide the file. Later
  // dots stay, since without a slash they cannot lead out of the directory: "../../etc" turns into
  // "_._.._etc".
  EXPECT_EQ(matchFileName("../../etc/passwd", at), "_._.._etc_passwd-20010307-080500.007.wav");
  EXPECT_EQ(matchFileName(".hidden", at, 3), "_hidden-20010307-080500.007-3.wav");
  EXPECT_EQ(matchFileName("Tür", at), "T__r-20010307-080500.007.wav");
  // 64 is the limit for the name part; the other 24 are "-20010307-080500.007" with 20 characters
  // and ".wav" with 4.
  EXPECT_EQ(matchFileName(std::string(100, 'x'), at).size(), 64 + 24);

  ScratchDirectory dir;
  const MatchSaver saver(dir.path());
  const std::vector<uint8_t> samples{1, 2, 3};
  const std::filesystem::path first = saver.save("a/b", at, samples, SAMPLE_RATE);
  // The same name at the same millisecond must not overwrite the first file, so the second one
  // gets a number, starting at 2.
  const std::filesystem::path second = saver.save("a/b", at, samples, SAMPLE_RATE);
  EXPECT_EQ(first, dir / "a_b-20010307-080500.007.wav");
  EXPECT_EQ(second, dir / "a_b-20010307-080500.007-2.wav");
  // The header takes 44 bytes and the 3 samples follow at one byte each, 47 in all. Its numbers
  // are little-endian: the rate 6144 is 24 * 256, stored as the bytes 0 and 24 from offset 24 on.
  const std::vector<uint8_t> wav = cardWavFile(samples);
  ASSERT_EQ(wav.size(), 47u);
  EXPECT_EQ(wav[4] + 256 * wav[5], 39);  // RIFF size: 36 + 3
  EXPECT_EQ(wav[40], 3);
  EXPECT_EQ(wav[24] + 256 * wav[25], 6144);
  // A 244-character name is cut to 64 for the file; its temporary's name is its own.
  EXPECT_EQ(saver.save(std::string(244, 'n'), at, samples, SAMPLE_RATE).filename(),
            std::string(64, 'n') + "-20010307-080500.007.wav");
  // The spectrum method's sound: 16-bit at its own rate.
  std::ifstream soundFile(saver.save("s", at, std::vector<float>{0.5f, -1.0f, 2.0f}, 22050),
                          std::ios::binary);
  const std::string sound{std::istreambuf_iterator<char>(soundFile), {}};
  ASSERT_EQ(sound.size(), 44u + 6);
  // Both bytes go through uint8_t first: where char is signed, a low byte of 0x80 or more would
  // extend its sign over the high byte.
  const auto at16 = [&](size_t i) {
    return static_cast<int16_t>(static_cast<uint8_t>(sound[i]) | static_cast<uint8_t>(sound[i + 1])
                                                                     << 8);
  };
  // at16 gives signed values, so this sum holds only for a rate whose low half is below 32768, as
  // 22050 is.
  EXPECT_EQ(at16(24) + 65536 * at16(26), 22050);
  EXPECT_EQ(at16(34), 16);
  // Samples are scaled by 32767 and rounded, so 0.5 gives 16383.5 and then 16384. 2.0 lies outside
  // the range and is held at 32767 instead of wrapping round.
  EXPECT_EQ(std::vector<int16_t>({at16(44), at16(46), at16(48)}),
            std::vector<int16_t>({16384, -32767, 32767}));
  // A regular file stands where the directory should be, and the constructor already refuses it,
  // before there is a match to save.
  EXPECT_THROW(MatchSaver(dir / "a_b-20010307-080500.007.wav"), tools::ToolError);
}

// A directory that is not there is made, with its parents, as the umask allows; what a
// killed run left there is removed, and what a running one holds is not.
TEST(MatchSaver, MakesItsDirectoryAndRemovesStaleTemporaries) {
  ScratchDirectory dir;
  // The umask belongs to the whole process, so it is put back right after the saver has made the
  // directories. With 022, the mode 0777 becomes the 0755 expected below.
  const mode_t before = umask(022);
  { const MatchSaver saver(dir / "new" / "matches"); }
  umask(before);
  struct stat status {};
  ASSERT_EQ(stat((dir / "new" / "matches").c_str(), &status), 0);
  EXPECT_EQ(status.st_mode & 0777, 0755u);

  const std::filesystem::path stale = dir / "new" / "matches" / ".kelvarin-0stale00.tmp";
  const std::filesystem::path held = dir / "new" / "matches" / ".kelvarin-0held000.tmp";
  std::ofstream(stale) << "half a match";
  std::ofstream(held) << "being written";
  // A flock lock belongs to the open file, not to the process, so this descriptor stands in for
  // another running listener even though the saver runs in the same process. The kernel drops such
  // a lock when its holder dies, which is how a killed run's file can be told apart.
  const int holder = open(held.c_str(), O_RDONLY | O_CLOEXEC);
  ASSERT_EQ(flock(holder, LOCK_EX), 0);
  { const MatchSaver saver(dir / "new" / "matches"); }
  EXPECT_FALSE(std::filesystem::exists(stale));
  EXPECT_TRUE(std::filesystem::exists(held));
  // Closing releases the lock, so it has to come after the checks.
  close(holder);
}

TEST(PasswordFile, OnlyItsOwnersAndOnlyItsFirstLine) {
  ScratchDirectory dir;
  const std::filesystem::path file = dir / "password";
  // The temporary stream closes at the end of the statement, so the text is in the file before it
  // is read. Both the CR and the LF are taken off the first line.
  std::ofstream(file) << "s3cret\r\nsecond line\n";
  chmod(file.c_str(), 0600);
  EXPECT_EQ(readPasswordFile(file), "s3cret");
  // Reading by the group, reading by others and writing by the group are each enough for a
  // refusal. The owner could still open the file in all three cases, so it is the mode that is
  // judged, not a failed open.
  for (const mode_t mode : {0640, 0604, 0620}) {
    chmod(file.c_str(), mode);
    EXPECT_THROW(readPasswordFile(file), tools::ToolError) << std::oct << mode;
  }
  EXPECT_THROW(readPasswordFile(dir / "missing"), tools::ToolError);
}

// An access ACL that lets a group or another user read the file is refused, whatever
// the mode bits say; one that names only ourselves (systemd's credentials) is not.
TEST(PasswordFile, AnAclThatLetsOthersReadItIsRefused) {
  if (testing::runProcess({"sh", "-c", "command -v setfacl"}).status != 0) {
    GTEST_SKIP() << "setfacl is not installed (Debian: acl)";
  }
  ScratchDirectory dir;
  const std::filesystem::path file = dir / "password";
  struct Case {
    std::string entry;
    bool refused;
  };
  // Unless a mask is given, setfacl sets it to the union of the group, named user and named group
  // entries, and the mask shows up as the mode's group bits. Our own entry therefore makes 0600
  // look like 0640 and must still be accepted, so the mode alone cannot decide.
  const Case cases[] = {
      {"g:users:r", true},
      {"g::r", true},
      {"u:nobody:r", true},
      {"u:nobody:w", true},
      {"u:" + std::to_string(geteuid()) + ":r", false},
      {"g:users:r,m::---", false},  // the mask takes the group's reading away again
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.entry);
    // A new file for each case: chmod would leave the named entries of the case before in place.
    std::filesystem::remove(file);
    std::ofstream(file) << "s3cret\n";
    chmod(file.c_str(), 0600);
    const testing::ProcessResult set =
        testing::runProcess({"setfacl", "-m", c.entry, file.string()});
    if (set.status != 0) GTEST_SKIP() << "no ACLs here: " << set.err;
    if (c.refused) {
      // The message is checked as well as the type, so that a refusal for another reason, such as
      // a file that cannot be opened, does not pass.
      try {
        readPasswordFile(file);
        ADD_FAILURE() << "read";
      } catch (const tools::ToolError& error) {
        EXPECT_NE(std::string(error.what()).find("may be read or changed by others"),
                  std::string::npos)
            << error.what();
      }
    } else {
      EXPECT_EQ(readPasswordFile(file), "s3cret");
    }
  }
}

// The word after --mqtt-discovery is its prefix unless it is an option, a file or
// an input.
TEST(DiscoveryOption, TakesAPrefixButNeverAPattern) {
  const testing::ScratchDirectory dir;
  const std::string pattern = (dir / "bell.wav").string();
  // The file has to exist, because that is what tells a pattern from a prefix; "ha" below names no
  // file and is taken.
  std::ofstream(pattern) << "a pattern";
  struct Case {
    std::vector<std::string> arguments;
    std::optional<std::string> prefix;
    std::vector<std::string> rest;
  };
  // Without the option there is no prefix at all, while the option without a usable word gives
  // "homeassistant" and leaves that word among the arguments. The form with "=" states its prefix
  // outright.
  const Case cases[] = {
      {{pattern, "--mqtt-discovery"}, "homeassistant", {pattern}},
      {{"--mqtt-discovery", pattern}, "homeassistant", {pattern}},
      {{pattern, "--mqtt-discovery", "ha"}, "ha", {pattern}},
      {{"--mqtt-discovery", "--input", "-", pattern}, "homeassistant", {"--input", "-", pattern}},
      {{"-p", pattern, "--mqtt-discovery", "default"}, "homeassistant", {"-p", pattern, "default"}},
      {{"-p", pattern, "--mqtt-discovery", "device:USB Audio"},
       "homeassistant",
       {"-p", pattern, "device:USB Audio"}},
      {{"-p", pattern, "--mqtt-discovery", "-"}, "homeassistant", {"-p", pattern, "-"}},
      {{"--mqtt-discovery=home/ha", pattern}, "home/ha", {pattern}},
      {{pattern}, std::nullopt, {pattern}},
  };
  for (const Case& c : cases) {
    // The call removes what it takes from the vector, so it works on a copy and the remainder can
    // be compared.
    std::vector<std::string> arguments = c.arguments;
    EXPECT_EQ(takeDiscoveryOption(arguments), c.prefix) << c.arguments.front();
    EXPECT_EQ(arguments, c.rest) << c.arguments.front();
  }
}

TEST(OnMatchCommand, TakesTheRestOfTheLineOrUpToALoneSemicolon) {
  std::vector<std::string> arguments{"a.wav", "--on-match", "notify",  "-u",
                                     "x",     ";",          "--input", "-"};
  // The lone semicolon goes with the command, and what follows it stays with the listener.
  EXPECT_EQ(takeOnMatchCommand(arguments), (std::vector<std::string>{"notify", "-u", "x"}));
  EXPECT_EQ(arguments, (std::vector<std::string>{"a.wav", "--input", "-"}));
  // With no argument that is exactly ";", even "--input" belongs to the command; the semicolon
  // inside "x;y" separates nothing.
  std::vector<std::string> toTheEnd{"a.wav", "--on-match", "logger", "--input", "x;y"};
  EXPECT_EQ(takeOnMatchCommand(toTheEnd), (std::vector<std::string>{"logger", "--input", "x;y"}));
  EXPECT_EQ(toTheEnd, std::vector<std::string>{"a.wav"});
  std::vector<std::string> none{"a.wav"};
  // No option gives an empty command, but an option with nothing before its semicolon is an error.
  EXPECT_TRUE(takeOnMatchCommand(none).empty());
  std::vector<std::string> empty{"a.wav", "--on-match", ";"};
  EXPECT_THROW(takeOnMatchCommand(empty), tools::ToolError);
}

// The standard fixes the sequence of mt19937, so a seed gives the same samples on every run. The
// sound and the stream around it use different seeds, so that the sound occurs only where it is
// planted.
std::vector<uint8_t> noise(size_t count, uint32_t seed) {
  std::mt19937 random(seed);
  std::vector<uint8_t> samples(count);
  for (uint8_t& sample : samples) sample = static_cast<uint8_t>(random());
  return samples;
}

// The lists have no lock: the test reads them only after it has joined the detecting thread.
class CollectedReports final : public DetectionReports {
 public:
  void heard(const HeardSound& sound) override { early.push_back(sound); }
  void found(const FoundSound& sound) override { sounds.push_back(sound); }
  void withdrawn(const HeardSound& sound, WithdrawnBecause) override { taken.push_back(sound); }
  void patternsReplaced(const std::vector<PatternInUse>&) override { ++replaced; }
  std::vector<HeardSound> early, taken;
  std::vector<FoundSound> sounds;
  int replaced = 0;
};

constexpr size_t N = PATTERN_SAMPLES;

// At least N samples are required, since the span of fixed length does not check what the pointer
// leads to.
detect::DetectorPattern patternOf(const std::vector<uint8_t>& samples, std::string name) {
  return {std::move(name),
          detect::preparePattern(std::span<const uint8_t, N>(samples.data(), N)).bits,
          DEFAULT_THRESHOLD};
}

// A ring too small for what comes while detection is held up drops chunks, counts them,
// and detection starts afresh after the gap: the sound after it is found at its true
// stream position, with its audio.
TEST(LiveDetection, AfterDroppedChunksItStartsAfreshAtTheTruePosition) {
  const std::vector<uint8_t> sound = noise(N, 1);
  std::vector<uint8_t> stream = noise(20 * N, 2);
  const size_t planted = 12 * N + 5000;
  std::copy(sound.begin(), sound.end(), stream.begin() + planted);

  CapturedAudio audio(8 * 512);
  const WallClock::time_point heard = WallClock::from_time_t(1'000'000'000);
  // A chunk's time follows from its position, cut to whole milliseconds: 512 samples in, 512000 /
  // 6144 gives 83.
  auto deliverFrom = [&](size_t from, size_t to) {
    for (size_t at = from; at < to; at += 512) {
      audio.deliver(std::span(stream).subspan(at, std::min<size_t>(512, to - at)),
                    heard + std::chrono::milliseconds(at * 1000 / 6144));
    }
  };
  // Detection is not running yet: of the first 6 blocks only 8 chunks fit.
  deliverFrom(0, 6 * N);
  // An unbroken run of dropped chunks counts as one overrun, however many they are; the samples
  // are counted in full.
  EXPECT_EQ(audio.overruns(), 1u);
  EXPECT_EQ(audio.droppedSamples(), 6 * N - 8 * 512);

  CollectedReports reports;
  LiveDetection detection({patternOf(sound, "s")}, reports);
  std::thread detecting([&] { detection.run(audio); });
  // The whole rest is offered at once to a ring of 4096 samples, so this has to wait for room.
  // Dropping here would open more gaps and upset the single restart expected below.
  for (size_t at = 6 * N; at < stream.size(); at += 512) {
    audio.deliverWaiting(std::span(stream).subspan(at, std::min<size_t>(512, stream.size() - at)),
                         heard + std::chrono::milliseconds(at * 1000 / 6144));
  }
  // The end of the audio lets run return; without it the join would wait for ever.
  audio.end();
  detecting.join();

  EXPECT_EQ(detection.restarts(), 1u);
  ASSERT_EQ(reports.sounds.size(), 1u);
  const FoundSound& found = reports.sounds[0];
  // Dropped samples count towards the position, otherwise the sound would appear too early by the
  // length of the gap.
  EXPECT_EQ(found.startSample, static_cast<int64_t>(planted));
  EXPECT_EQ(found.name, "s");
  EXPECT_GE(found.value, 40u);
  // From the time of the chunk that holds its first sample.
  const size_t chunk = planted / 512 * 512;
  // The expected time is built in the same two steps, whole milliseconds up to the chunk and then
  // the exact remainder. Taking planted / 6144 directly could differ by a part of a millisecond.
  EXPECT_EQ(found.heardAt, heard + std::chrono::milliseconds(chunk * 1000 / 6144) +
                               std::chrono::duration_cast<WallClock::duration>(
                                   std::chrono::duration<double>((planted - chunk) / 6144.0)));
  // Heard early at the same place and time, and confirmed.
  ASSERT_EQ(reports.early.size(), 1u);
  EXPECT_EQ(reports.early[0].startSample, found.startSample);
  EXPECT_EQ(reports.early[0].heardAt, found.heardAt);
  // The final report names the early one by its id, which ties the two together; an early report
  // that came to nothing would be in `taken` instead.
  EXPECT_EQ(found.confirms, std::vector<uint64_t>{reports.early[0].id});
  EXPECT_TRUE(reports.taken.empty());
  // The audio begins 6144 samples, one second, before the sound and ends one second after it, N +
  // 12288 samples in all. It must equal the stream exactly, which also shows that nothing from
  // before the gap was mixed in.
  EXPECT_EQ(found.audioFirstSample, static_cast<int64_t>(planted - 6144));
  EXPECT_EQ(std::get<std::vector<uint8_t>>(found.audio),
            std::vector<uint8_t>(stream.begin() + static_cast<std::ptrdiff_t>(planted - 6144),
                                 stream.begin() + static_cast<std::ptrdiff_t>(planted + N + 6144)));
}

}  // namespace
}  // namespace kelvarin::listen
