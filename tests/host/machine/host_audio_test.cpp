#include "host/machine/host_audio.hpp"

#include <gtest/gtest.h>
#include <sndfile.h>
#include <stdlib.h>

#include <CLI/CLI.hpp>
#include <chrono>
#include <cmath>
#include <fstream>
#include <optional>
#include <sstream>
#include <thread>
#include <vector>

#include "host/audio/sdl_audio.hpp"
#include "platform/dma_controller.hpp"
#include "platform/memory.hpp"
#include "platform/port_bus.hpp"
#include "platform/sound_blaster16.hpp"
#include "platform/time_units.hpp"
#include "support/sound_files.hpp"

namespace kelvarin::host {
namespace {

using platform::CardInput;
using testing::ScratchDirectory;

// SDL's audio driver for one test: dummy (devices that exist and are
// silent), disk (devices that are files) or one that does not exist.
class SdlDriver {
 public:
  explicit SdlDriver(const char* driver) { setenv("SDL_AUDIODRIVER", driver, 1); }
  ~SdlDriver() { unsetenv("SDL_AUDIODRIVER"); }
  SdlDriver(const SdlDriver&) = delete;
  SdlDriver& operator=(const SdlDriver&) = delete;
};

std::vector<std::string> lines(const std::string& text) {
  std::vector<std::string> result;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) result.push_back(line);
  return result;
}

std::vector<float> readSource(platform::AudioSource& source, uint64_t first, size_t count) {
  std::vector<float> out(count, -999.0f);
  source.read(first, out, 6144);
  return out;
}

TEST(AudioChoice, WordsOfTheCommandLine) {
  using Kind = AudioBinding::Kind;
  struct Case {
    const char* text;
    Kind kind;
    std::optional<std::string> deviceName;
    const char* file;
  };
  const Case inputs[] = {
      {"default", Kind::Device, std::nullopt, ""},
      {"device:USB Audio Mic", Kind::Device, "USB Audio Mic", ""},
      {"device:a:b", Kind::Device, "a:b", ""},
      {"silence", Kind::Off, std::nullopt, ""},
      {"take.flac", Kind::File, std::nullopt, "take.flac"},
      {"./default", Kind::File, std::nullopt, "./default"},
      {"./demo", Kind::File, std::nullopt, "./demo"},
  };
  for (const Case& c : inputs) {
    const AudioBinding binding = parseInputChoice(c.text);
    EXPECT_EQ(binding.kind, c.kind) << c.text;
    EXPECT_EQ(binding.deviceName, c.deviceName) << c.text;
    EXPECT_EQ(binding.file, std::filesystem::path(c.file)) << c.text;
  }
  // "demo" is the recording in the data folder beside the executable.
  EXPECT_EQ(parseInputChoice("demo").kind, Kind::File);
  EXPECT_EQ(parseInputChoice("demo").file.filename(), "demo.wav");
  EXPECT_EQ(parseOutputChoice("none").kind, Kind::Off);
  EXPECT_EQ(parseOutputChoice("default").kind, Kind::Device);
  EXPECT_EQ(parseOutputChoice("session.WAV").kind, Kind::File);
  for (const char* bad : {"device:", ""}) {
    EXPECT_THROW(parseInputChoice(bad), std::invalid_argument) << bad;
  }
  // A file that is not a WAV, or a mistyped word, is no output.
  for (const char* bad : {"session.mp3", "defualt", "device:", "silence"}) {
    EXPECT_THROW(parseOutputChoice(bad), std::invalid_argument) << bad;
  }
}

class AudioOptions : public ::testing::Test {
 protected:
  // Parses `args`; returns CLI11's error message, empty when accepted.
  std::string parse(std::vector<std::string> args) {
    CLI::App app;
    addAudioOptions(app, choices_);
    args.insert(args.begin(), "kelvarin");
    std::vector<const char*> argv;
    for (const auto& a : args) argv.push_back(a.c_str());
    try {
      app.parse(static_cast<int>(argv.size()), argv.data());
      return "";
    } catch (const CLI::ParseError& e) {
      return e.what();
    }
  }
  AudioChoices choices_;
  ScratchDirectory dir_;
};

TEST_F(AudioOptions, DefaultsAreLiveDevicesOnlyWithTheRealClock) {
  EXPECT_EQ(parse({}), "");
  EXPECT_FALSE(choices_.printStats);
  struct Case {
    bool realTime;
    std::array<const char*, 4> expected;  // Line-In, CD, Microphone, output
  };
  const Case cases[] = {
      {true, {"default", "silence", "default", "default"}},
      {false, {"silence", "silence", "silence", "none"}},
  };
  for (const Case& c : cases) {
    choices_.realTime = c.realTime;
    const AudioChoices resolved = withDefaults(choices_);
    EXPECT_EQ(
        (std::array<std::string, 4>{resolved.lineIn, resolved.cd, resolved.microphone,
                                    resolved.output}),
        (std::array<std::string, 4>{c.expected[0], c.expected[1], c.expected[2], c.expected[3]}))
        << "real time " << c.realTime;
  }
  // What is given stays as given, on either clock.
  choices_.realTime = false;
  choices_.output = "default";
  EXPECT_EQ(withDefaults(choices_).output, "default");
}

TEST_F(AudioOptions, EachInputAndTheOutputTakeTheirWords) {
  std::ofstream(dir_ / "take.wav") << "x";
  const std::string take = (dir_ / "take.wav").string();
  EXPECT_EQ(parse({"--line-in", "silence", "--cd", take, "--mic", "device:Front Mic", "--output",
                   "none", "--audio-stats"}),
            "");
  EXPECT_EQ(choices_.lineIn, "silence");
  EXPECT_EQ(choices_.cd, take);
  EXPECT_EQ(choices_.microphone, "device:Front Mic");
  EXPECT_EQ(choices_.output, "none");
  EXPECT_TRUE(choices_.printStats);
}

TEST_F(AudioOptions, MistakesAreRefusedBeforeTheMachineStarts) {
  struct Case {
    std::vector<std::string> args;
    const char* inMessage;
  };
  const Case cases[] = {
      {{"--cd", "defualt"}, "no such audio file: defualt"},
      {{"--line-in", (dir_ / "").string()}, "is a directory"},
      {{"--mic", "device:"}, "needs a device name"},
      {{"--output", "session.mp3"}, "file ending in .wav"},
  };
  for (const Case& c : cases) {
    const std::string message = parse(c.args);
    EXPECT_NE(message.find(c.inMessage), std::string::npos) << c.args[1] << ": " << message;
  }
}

TEST_F(AudioOptions, ListOfDevicesEndsTheParseWithSuccess) {
  SdlDriver driver("dummy");
  CLI::App app;
  addAudioOptions(app, choices_);
  const char* argv[] = {"kelvarin", "--list-audio-devices"};
  ::testing::internal::CaptureStdout();
  EXPECT_THROW(app.parse(2, argv), CLI::Success);
  const std::string listed = ::testing::internal::GetCapturedStdout();
  EXPECT_NE(listed.find("Capture devices"), std::string::npos) << listed;
  EXPECT_NE(listed.find("Playback devices"), std::string::npos) << listed;
}

TEST(HostAudio, FilesAndSilenceNeedNoSoundDevice) {
  SdlDriver driver("no-such-driver");  // SDL's audio would fail if it were started
  ScratchDirectory dir;
  const auto samples = testing::noise(1000, 11);
  testing::writeCardWav(dir / "cd.wav", samples);
  AudioChoices choices;
  choices.lineIn = "silence";
  choices.cd = (dir / "cd.wav").string();
  choices.microphone = "silence";
  choices.output = (dir / "out.wav").string();
  choices.printStats = true;
  std::ostringstream messages;
  AudioReports reports(messages);
  HostAudio audio(choices, reports);
  EXPECT_EQ(messages.str(), "");

  EXPECT_EQ(readSource(audio.source(CardInput::Cd), 1000 + 5, 1)[0], samples[5] - 128.0f);
  EXPECT_EQ(readSource(audio.source(CardInput::LineIn), 0, 1)[0], 0.0f);
  audio.sink().write(samples, 6144);
  audio.finish();
  EXPECT_EQ(lines(messages.str()),
            std::vector<std::string>{
                "kelvarin: no live sound device in use, so no overruns or underruns"});
  EXPECT_EQ(std::filesystem::file_size(dir / "out.wav"), 44 + samples.size());
}

TEST(HostAudio, BadFilesAreRefusedNamingTheOption) {
  ScratchDirectory dir;
  std::ofstream(dir / "notes.txt") << "not a sound\n";
  AudioChoices choices;
  choices.lineIn = choices.microphone = "silence";
  choices.output = "none";
  choices.cd = (dir / "notes.txt").string();
  std::ostringstream messages;
  AudioReports reports(messages);
  try {
    HostAudio audio(choices, reports);
    FAIL() << "no error";
  } catch (const AudioSetupError& e) {
    EXPECT_EQ(std::string(e.what()).rfind("--cd: ", 0), 0u) << e.what();
    EXPECT_NE(std::string(e.what()).find("notes.txt"), std::string::npos) << e.what();
  }
  choices.cd = "silence";
  choices.output = (dir / "no-such-dir" / "out.wav").string();
  EXPECT_THROW(HostAudio(choices, reports), AudioSetupError);
}

// No sound hardware at all, or devices by names that do not exist: one line
// per device, silence in, nothing out, and the run goes on.
TEST(HostAudio, MissingDevicesAreReportedOnceAndStandInAsSilence) {
  struct Case {
    const char* driver;
    const char* device;
    std::vector<std::string> expectedStarts;
  };
  const Case cases[] = {
      {"no-such-driver",
       "default",
       {"kelvarin: no capture device for Line-In and Microphone (SDL: ",
        "kelvarin: no playback device (SDL: "}},
      {"dummy",
       "device:bogus",
       {"kelvarin: no capture device 'bogus' for Line-In and Microphone (SDL: ",
        "kelvarin: no playback device 'bogus' (SDL: "}},
  };
  for (const Case& c : cases) {
    SdlDriver driver(c.driver);
    AudioChoices choices;
    choices.lineIn = choices.microphone = choices.output = c.device;
    std::ostringstream messages;
    AudioReports reports(messages);
    HostAudio audio(choices, reports);
    const auto reported = lines(messages.str());
    ASSERT_EQ(reported.size(), c.expectedStarts.size()) << messages.str();
    for (size_t i = 0; i < reported.size(); ++i) {
      EXPECT_EQ(reported[i].rfind(c.expectedStarts[i], 0), 0u) << reported[i];
    }
    EXPECT_NE(reported[0].find("); using silence"), std::string::npos) << reported[0];
    EXPECT_NE(reported[1].find("); no sound output"), std::string::npos) << reported[1];

    for (uint64_t first : {0ull, 100ull, 100'000ull}) {
      EXPECT_EQ(readSource(audio.source(CardInput::LineIn), first, 50), std::vector<float>(50, 0))
          << c.driver;
    }
    audio.sink().write(std::vector<uint8_t>(10'000, 200), 6144);
    // Tried again once the first pause is over, and still missing: nothing more.
    std::this_thread::sleep_for(DeviceRecovery::FIRST_RETRY * 2);
    audio.serviceDevices(std::chrono::steady_clock::now());
    EXPECT_EQ(readSource(audio.source(CardInput::LineIn), 200'000, 50), std::vector<float>(50, 0));
    const std::string beforeExit = messages.str();
    audio.finish();
    EXPECT_EQ(messages.str(), beforeExit) << "nothing more: tries are not reported, statistics "
                                             "only when asked for";
  }
}

TEST(HostAudio, LiveDevicesReportTheirCountsWhenAsked) {
  SdlDriver driver("dummy");
  AudioChoices choices;  // Line-In, Microphone and the output on the default devices
  choices.printStats = true;
  std::ostringstream messages;
  AudioReports reports(messages);
  HostAudio audio(choices, reports);
  EXPECT_EQ(messages.str(), "");
  // The dummy device gives silence; whatever it has handed over so far, the
  // card reads the zero line.
  const auto lineIn = readSource(audio.source(CardInput::LineIn), 0, 600);
  EXPECT_EQ(lineIn, std::vector<float>(600, 0.0f));
  // Before the output device plays, what does not fit is no overrun: a run
  // produces it while the device starts up.
  audio.sink().write(std::vector<uint8_t>(100'000, 0x80), 6144);
  for (int round = 0; round < 25; ++round) {  // half a second: the dummy device begins at once
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    audio.serviceDevices(std::chrono::steady_clock::now());
    audio.sink().write(std::vector<uint8_t>(16, 0x80), 6144);
  }
  // Then output far faster than any device plays it: dropped and counted,
  // never waited for.
  audio.sink().write(std::vector<uint8_t>(100'000, 0x80), 6144);
  audio.finish();
  const auto reported = lines(messages.str());
  ASSERT_EQ(reported.size(), 3u) << messages.str();
  EXPECT_EQ(reported[0].rfind("kelvarin: Line-In from capture device default: ", 0), 0u);
  EXPECT_EQ(reported[1].rfind("kelvarin: Microphone from capture device default: ", 0), 0u);
  EXPECT_EQ(reported[2].rfind("kelvarin: output to playback device default: overruns 1 (", 0), 0u)
      << reported[2];
  const size_t dropped = std::stoul(reported[2].substr(reported[2].find(" (") + 2));
  EXPECT_GE(dropped, 100'000u - SdlPlaybackSink::RING_SAMPLES) << reported[2];
  EXPECT_NE(reported[2].find("outages 0 (0.0 s without the device)"), std::string::npos)
      << reported[2];
}

// SDL's disk driver reads its capture device from a file and writes its
// playback device to one, in real time: what goes in must come out, in order.
TEST(HostAudio, SamplesCrossFromDeviceThreadsInOrder) {
  ScratchDirectory dir;
  constexpr size_t FILE_SAMPLES = 30'000;
  std::vector<uint8_t> pattern(FILE_SAMPLES);
  for (size_t i = 0; i < pattern.size(); ++i) pattern[i] = static_cast<uint8_t>(i % 127 + 1);
  {
    std::ofstream in(dir / "capture.raw", std::ios::binary);
    in.write(reinterpret_cast<const char*>(pattern.data()), static_cast<long>(pattern.size()));
  }
  setenv("SDL_DISKAUDIOFILEIN", (dir / "capture.raw").c_str(), 1);
  setenv("SDL_DISKAUDIOFILE", (dir / "playback.raw").c_str(), 1);
  std::vector<uint8_t> captured;
  {
    SdlDriver driver("disk");
    AudioChoices choices;
    choices.microphone = "silence";
    std::ostringstream messages;
    AudioReports reports(messages);
    HostAudio audio(choices, reports);
    ASSERT_EQ(messages.str(), "");

    // Read as the card would, until a good stretch has come through; the
    // deadline only keeps a broken device from hanging the test.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    uint64_t next = 0;
    while (captured.size() < 3000 && std::chrono::steady_clock::now() < deadline) {
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
      // Far more than arrives meanwhile, so that a slow moment of this
      // thread never lets the backlog grow long enough to be cut.
      for (float sample : readSource(audio.source(CardInput::LineIn), next, 1024)) {
        if (sample != 0.0f) captured.push_back(static_cast<uint8_t>(std::lround(sample + 128)));
      }
      next += 1024;
    }
    std::vector<uint8_t> played(3000);
    for (size_t i = 0; i < played.size(); ++i) played[i] = pattern[i];
    audio.sink().write(played, 6144);
    std::this_thread::sleep_for(std::chrono::milliseconds(800));
    audio.finish();
  }
  unsetenv("SDL_DISKAUDIOFILEIN");
  unsetenv("SDL_DISKAUDIOFILE");

  ASSERT_GE(captured.size(), 3000u) << "the capture device delivered too little";
  for (size_t i = 1; i < captured.size(); ++i) {
    ASSERT_EQ(captured[i], captured[i - 1] % 127 + 1) << "out of order at " << i;
  }

  std::ifstream out(dir / "playback.raw", std::ios::binary);
  std::vector<uint8_t> playback{std::istreambuf_iterator<char>(out),
                                std::istreambuf_iterator<char>()};
  std::vector<uint8_t> heard;
  for (uint8_t sample : playback) {
    if (sample != 0x80) heard.push_back(sample);
  }
  // The output starts live: of what was queued before the device played,
  // the newest cushion is played, in order.
  ASSERT_GE(heard.size(), 1000u) << "the playback device played too little";
  EXPECT_EQ(heard.back(), pattern[2999]);
  for (size_t i = 1; i < heard.size(); ++i) {
    ASSERT_EQ(heard[i], heard[i - 1] % 127 + 1) << "out of order at " << i;
  }
}

// The card on its own, driven as the machine drives it: mixer writes and the
// passing of machine time.
class CardOnHostAudio : public ::testing::Test {
 protected:
  static constexpr uint8_t CD_ONLY = 0x06;
  static constexpr uint8_t MICROPHONE_ONLY = 0x01;

  // The input switches and the output switches alike, as the program sets them.
  void select(uint8_t switches) {
    for (uint8_t reg : {0x3C, 0x3D, 0x3E}) {
      bus_.out8(0x224, reg);
      bus_.out8(0x225, switches);
    }
  }
  void run(double seconds) {
    now_ += platform::unitsFromSeconds(seconds);
    card_.advanceTo(now_);
  }
  static AudioChoices microphoneOnly() {
    AudioChoices choices;
    choices.lineIn = "silence";
    choices.output = "none";
    return choices;  // the microphone on the default capture device
  }

  platform::PortBus bus_;
  platform::Memory memory_;
  platform::DmaController dma_{bus_, memory_};
  platform::SoundBlaster16 card_{bus_, dma_, [](bool) {}};
  uint64_t now_ = 0;
};

TEST_F(CardOnHostAudio, CaptureDeviceIsOpenOnlyWhileItsInputIsSelected) {
  SdlDriver driver("dummy");
  std::ostringstream messages;
  AudioReports reports(messages);
  HostAudio audio(microphoneOnly(), reports);
  EXPECT_EQ(messages.str(), "");
  attachAudio(card_, audio);
  EXPECT_FALSE(audio.captureOpen(CardInput::Microphone)) << "opened at start-up";

  select(CD_ONLY);
  run(0.5);
  audio.serviceDevices(std::chrono::steady_clock::now());
  EXPECT_FALSE(audio.captureOpen(CardInput::Microphone)) << "opened with only the CD selected";

  for (int selection = 0; selection < 2; ++selection) {  // and again after it was closed
    SCOPED_TRACE(::testing::Message() << "selection " << selection);
    select(MICROPHONE_ONLY);
    run(0.1);
    EXPECT_TRUE(audio.captureOpen(CardInput::Microphone)) << "not opened when selected";
    audio.serviceDevices(std::chrono::steady_clock::now());
    EXPECT_TRUE(audio.captureOpen(CardInput::Microphone)) << "closed while listened to";

    select(CD_ONLY);
    run(0.5);
    audio.serviceDevices(std::chrono::steady_clock::now() + std::chrono::seconds(2));
    EXPECT_FALSE(audio.captureOpen(CardInput::Microphone)) << "left open when switched off";
  }

  select(MICROPHONE_ONLY);
  run(0.1);
  audio.finish();
  EXPECT_FALSE(audio.captureOpen(CardInput::Microphone)) << "left open at exit";
  EXPECT_EQ(messages.str(), "");
}

// SDL's disk driver lists a capture device, but opening it fails while its
// file is missing: the input stays silent, the failure is reported once
// however often the device is tried, and once the file is there the device
// opens by itself, without the input being selected again.
TEST_F(CardOnHostAudio, DeviceThatFailsToOpenIsReportedOnceAndOpensOnceItCan) {
  ScratchDirectory dir;
  const std::filesystem::path captureFile = dir / "capture.raw";
  setenv("SDL_DISKAUDIOFILEIN", captureFile.c_str(), 1);
  {
    SdlDriver driver("disk");
    std::ostringstream messages;
    AudioReports reports(messages);
    HostAudio audio(microphoneOnly(), reports);
    EXPECT_EQ(messages.str(), "") << "the device is listed, so nothing to say yet";
    attachAudio(card_, audio);
    // Selected twice, and left selected for longer than the first pauses
    // between attempts.
    for (double seconds : {0.2, 0.2, 1.0}) {
      select(CD_ONLY);
      run(0.2);
      select(MICROPHONE_ONLY);
      for (double t = 0; t < seconds; t += 0.05) {
        run(0.05);
        audio.serviceDevices(std::chrono::steady_clock::now());
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
      }
    }
    EXPECT_FALSE(audio.captureOpen(CardInput::Microphone));
    EXPECT_EQ(readSource(audio.source(CardInput::Microphone), 0, 50), std::vector<float>(50, 0));
    auto reported = lines(messages.str());
    ASSERT_EQ(reported.size(), 1u) << messages.str();
    EXPECT_EQ(reported[0].rfind("kelvarin: no capture device for Microphone (SDL: ", 0), 0u)
        << reported[0];
    EXPECT_NE(reported[0].find("); using silence until it is there"), std::string::npos)
        << reported[0];

    std::ofstream(captureFile, std::ios::binary) << std::string(60'000, '\x40');
    // The deadline only keeps a broken retry from hanging the test.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (lines(messages.str()).size() < 2 && std::chrono::steady_clock::now() < deadline) {
      run(0.05);
      audio.serviceDevices(std::chrono::steady_clock::now());
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    EXPECT_TRUE(audio.captureOpen(CardInput::Microphone));
    reported = lines(messages.str());
    ASSERT_EQ(reported.size(), 2u) << messages.str();
    EXPECT_EQ(reported[1].rfind("kelvarin: capture device default for Microphone is there now, "
                                "after ",
                                0),
              0u)
        << reported[1];
    audio.finish();
  }
  unsetenv("SDL_DISKAUDIOFILEIN");
}

}  // namespace
}  // namespace kelvarin::host
