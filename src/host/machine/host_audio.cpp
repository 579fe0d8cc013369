/*
 * Turns the sound options of the command line into the sources and the sink that the emulated card
 * reads and writes. addAudioOptions checks and stores the words, withDefaults fills the gaps, and
 * the HostAudio constructor parses them into bindings, from which openInputs and openOutput make
 * silence, files or SDL devices. During the run serviceDevices tends the live devices, whose
 * changes go to AudioReports as lines; finish closes them and the WAV file and prints the counts
 * if asked. The three-element arrays run in one order, Line-In, CD, Microphone, and share their
 * indexes.
 */
#include "host/machine/host_audio.hpp"

#include <CLI/CLI.hpp>
#include <algorithm>
#include <cctype>
#include <cstdio>
#include <iostream>
#include <map>
#include <ostream>
#include <vector>

#include "base/printable_text.hpp"
#include "build_info/build_info.hpp"
#include "command_line/conventions.hpp"
#include "host/audio/audio_file.hpp"
#include "host/audio/audio_sinks.hpp"
#include "host/audio/audio_sources.hpp"
#include "host/audio/on_demand_capture.hpp"
#include "host/audio/sdl_audio.hpp"

namespace kelvarin::host {

namespace {

constexpr const char* AUDIO_GROUP = "Sound card inputs and output";
constexpr std::string_view DEVICE_PREFIX = "device:";
constexpr std::string_view DEMO_WORD = "demo";

struct InputNames {
  platform::CardInput input;
  const char* shown;   // in messages
  const char* option;  // on the command line
};
// The position in this table is also the index into the option targets, the bindings and inputs_,
// so a reordering here has to be made there too.
constexpr std::array<InputNames, 3> INPUTS{{
    {platform::CardInput::LineIn, "Line-In", "--line-in"},
    {platform::CardInput::Cd, "CD", "--cd"},
    {platform::CardInput::Microphone, "Microphone", "--mic"},
}};

// source() and captureOpen() index inputs_ by the enumerator's value, so the values have to follow
// the order of INPUTS from 0; the at() there throws for one beyond the array.
size_t indexOf(platform::CardInput input) {
  return static_cast<size_t>(input);
}

// The system's default stays without quotes, which tells it from a device whose own name is
// "default".
std::string deviceText(const std::optional<std::string>& name) {
  return name ? "device " + base::quotedText(*name) : std::string("device default");
}

// "A", "A and B", "A, B and C".
std::string joined(const std::vector<std::string>& names) {
  return command_line::spokenList(names, "and");
}

// An empty result means that the text is no device choice, and the caller goes on to its own
// words. "default" gives a binding without a name, "device:default" one with the name "default";
// nothing after the prefix throws.
std::optional<AudioBinding> deviceBinding(std::string_view text) {
  if (text == "default") return AudioBinding{AudioBinding::Kind::Device, std::nullopt, {}};
  if (!text.starts_with(DEVICE_PREFIX)) return std::nullopt;
  const std::string name(text.substr(DEVICE_PREFIX.size()));
  if (name.empty()) {
    throw std::invalid_argument("device: needs a device name (see --list-audio-devices)");
  }
  return AudioBinding{AudioBinding::Kind::Device, name, {}};
}

// Takes either case, so "take.WAV" passes. tolower gets an unsigned char because most negative
// values are undefined for it.
bool endsWithWav(const std::string& text) {
  if (text.size() < 4) return false;
  std::string end = text.substr(text.size() - 4);
  std::transform(end.begin(), end.end(), end.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return end == ".wav";
}

std::string seconds(double value) {
  char text[32];
  std::snprintf(text, sizeof text, "%.1f s", value);
  return text;
}

// The line for a change of a live device. `device`: "capture device 'x' for
// Line-In"; `missing`: "no capture device 'x' for Line-In"; `meanwhile`:
// what stands in for it.
std::string eventLine(const DeviceEvent& event, const std::string& device,
                      const std::string& missing, const char* meanwhile) {
  if (event.kind == DeviceEvent::Kind::Lost) {
    if (!event.workedBefore)
      return "kelvarin: " + missing + " (" + base::printableText(event.reason) + "); " + meanwhile +
             " until it is there";
    return "kelvarin: " + device + " lost (" + base::printableText(event.reason) + "); " +
           meanwhile + " until it is back";
  }
  if (!event.workedBefore)
    return "kelvarin: " + device + " is there now, after " + seconds(event.secondsWithout);
  return "kelvarin: " + device + " is back, after " + seconds(event.secondsWithout) + " without it";
}

std::string describe(const LinkStats& stats, const DeviceOutages& outages) {
  return "overruns " + std::to_string(stats.overrunEvents) + " (" +
         std::to_string(stats.overrunSamples) + " samples dropped), underruns " +
         std::to_string(stats.underrunEvents) + " (" + std::to_string(stats.underrunSamples) +
         " samples of silence), outages " + std::to_string(outages.count) + " (" +
         seconds(outages.seconds) + " without the device)";
}

// CLI11 takes an empty string as accepted and anything else as the error to show. Only the wording
// and the existence of a file are checked here; whether it holds sound shows when openInputs loads
// it.
CLI::Validator inputValidator() {
  return CLI::Validator(
      [](std::string& text) {
        try {
          const AudioBinding binding = parseInputChoice(text);
          if (binding.kind != AudioBinding::Kind::File) return std::string();
          std::error_code error;
          if (std::filesystem::is_directory(binding.file, error)) return text + " is a directory";
          if (text == DEMO_WORD && !std::filesystem::exists(binding.file, error)) {
            return "the demo recording is not installed (no " + binding.file.string() + ")";
          }
          if (!std::filesystem::exists(binding.file, error)) {
            return "no such audio file: " + text +
                   " (give default, device:NAME, demo, silence or an audio file)";
          }
          return std::string();
        } catch (const std::invalid_argument& e) {
          return std::string(e.what());
        }
      },
      "");
}

CLI::Validator outputValidator() {
  return command_line::acceptedBy([](const std::string& text) { parseOutputChoice(text); });
}

}  // namespace

std::filesystem::path demoRecording() {
  return build_info::dataDirectory() / "demo.wav";
}

// The fixed words are tried before file names, so a file called "demo" has to be given as
// "./demo". Any other text becomes a file binding without a look at the disk. Throws
// std::invalid_argument for an empty text and for "device:" without a name.
AudioBinding parseInputChoice(std::string_view text) {
  if (text.empty())
    throw std::invalid_argument("give default, device:NAME, demo, silence or a file");
  if (auto device = deviceBinding(text)) return *device;
  if (text == "silence") return AudioBinding{};
  if (text == DEMO_WORD)
    return AudioBinding{AudioBinding::Kind::File, std::nullopt, demoRecording()};
  return AudioBinding{AudioBinding::Kind::File, std::nullopt, std::filesystem::path(text)};
}

// Unlike an input, a file is recognised by its ending, so a mistyped word such as "defualt" is
// refused instead of becoming a file's name. An empty text is refused the same way.
AudioBinding parseOutputChoice(std::string_view text) {
  if (auto device = deviceBinding(text)) return *device;
  if (text == "none") return AudioBinding{};
  const std::string file(text);
  if (!endsWithWav(file)) {
    throw std::invalid_argument(base::quotedText(file) +
                                " is neither default, device:NAME, none nor a file ending in .wav");
  }
  return AudioBinding{AudioBinding::Kind::File, std::nullopt, std::filesystem::path(file)};
}

// The options write straight into choices, which must therefore live until app has parsed. A word
// not given keeps what choices held, and an empty one is settled later by withDefaults.
void addAudioOptions(CLI::App& app, AudioChoices& choices) {
  const std::array<std::string*, 3> targets{&choices.lineIn, &choices.cd, &choices.microphone};
  const std::array<const char*, 3> defaults{
      "Default: default (silence with --clock virtual)",
      "Default: silence; give it a recording to hear something",
      "Default: default (silence with --clock virtual)"};
  for (size_t i = 0; i < INPUTS.size(); ++i) {
    app.add_option(INPUTS[i].option, *targets[i],
                   std::string("what the card's ") + INPUTS[i].shown +
                       " input hears: default, device:NAME,\n"
                       "demo, silence or an audio file (see below).\n" +
                       defaults[i])
        ->check(inputValidator())
        ->option_text("SOURCE")
        ->group(AUDIO_GROUP);
  }
  app.add_option("--output", choices.output,
                 "where the card's output goes: default, device:NAME, none, or a WAV\n"
                 "file (6144 Hz unsigned 8-bit mono).\n"
                 "Default: default (none with --clock virtual)")
      ->check(outputValidator())
      ->option_text("default|device:NAME|none|FILE.wav")
      ->group(AUDIO_GROUP);
  app.add_flag("--audio-stats", choices.printStats,
               "at exit, print on standard error how many samples the live sound\n"
               "devices dropped (overruns) and filled with silence (underruns), and\n"
               "how often and how long they were lost")
      ->group(AUDIO_GROUP);
  app.add_option("--audio-log", choices.logFile,
                 "append every line about the sound devices (missing, lost, back, the\n"
                 "counts at exit) to FILE at once, with date and time")
      ->option_text("FILE")
      ->group(AUDIO_GROUP);
  app.add_flag_callback(
         "--list-audio-devices",
         [] {
           listAudioDevices(std::cout);
           // CLI11 treats this exception as a successful end of parsing, for which App::exit gives
           // 0.
           throw CLI::Success();
         },
         "print the names of the sound devices that device:NAME takes (the\n"
         "monitors, which record what a playback device plays, apart), and exit")
      ->group(AUDIO_GROUP);
}

std::string audioHelpFooter() {
  return R"(Sound: each input (--line-in, --cd, --mic) takes
  default         the system's capture device
  device:NAME     a capture device by name (--list-audio-devices shows them); a monitor
                  ("Monitor of ...") hears what the desktop plays on that playback device
  demo            the demo recording that comes with Kelvarin: a minute of quiet noise in
                  which a chime, an announcement and a buzzer come back, on repeat
  silence         nothing at all
  FILE            an audio file in any format libsndfile reads, converted to 6144 Hz mono and
                  played from the machine's start over and over, like a CD on repeat
                  (write ./default or ./demo for a file of that name)
The output (--output) takes default, device:NAME, none, or FILE.wav. A sound device that is
missing or lost is reported once and stands in as silence (no output) until it is back: it is
tried again every second or so while it is in use, so a restarting sound server costs only the
seconds it is away. The reports go to standard error (with the terminal front-end once it has
given the terminal back) and, with --audio-log, to a file at once. With a live device,
--audio-stats tells at exit how often the device and the machine drifted apart (overruns and
underruns) and how long the device was lost.
The card passes the selected input to its output: with an input on the monitor of the
playback device that --output plays to, what it plays comes back into it. Use --output none,
or another playback device.)";
}

void listAudioDevices(std::ostream& out) {
  DeviceList devices;
  try {
    devices = SdlAudio::survey();
  } catch (const SdlAudioError& e) {
    // A failed survey is printed as an answer and not thrown, so --list-audio-devices still ends
    // as a success.
    out << "No sound devices (SDL: " << e.what() << ")\n";
    return;
  }
  const auto print = [&out](const char* heading, const std::vector<ListedDevice>& listed,
                            bool monitors) {
    out << heading;
    bool any = false;
    for (const ListedDevice& device : listed) {
      if (device.monitor != monitors) continue;
      out << "  " << device.name << "\n";
      any = true;
    }
    if (!any) out << "  (none listed)\n";
  };
  print("Capture devices (--line-in, --cd, --mic device:NAME):\n", devices.capture, false);
  print("Monitors: capture devices that hear what a playback device plays (device:NAME):\n",
        devices.capture, true);
  print("Playback devices (--output device:NAME):\n", devices.playback, false);
}

// Fills only empty words, so a choice by the user stands. With nothing given and no real time, the
// inputs become silence and the output none, so no live device is used; in real time Line-In, the
// microphone and the output take the default device.
AudioChoices withDefaults(AudioChoices choices) {
  const auto fill = [](std::string& word, const char* byDefault) {
    if (word.empty()) word = byDefault;
  };
  fill(choices.lineIn, choices.realTime ? "default" : "silence");
  fill(choices.cd, "silence");
  fill(choices.microphone, choices.realTime ? "default" : "silence");
  fill(choices.output, choices.realTime ? "default" : "none");
  return choices;
}

// Keeps a reference to reports, which must outlive this object. Throws AudioSetupError naming the
// option for a bad word or a file that cannot be used. The three inputs are parsed before any of
// them is opened, the output only after they are.
HostAudio::HostAudio(const AudioChoices& given, AudioReports& reports)
    : reports_(reports), printStats_(given.printStats) {
  const AudioChoices choices = withDefaults(given);
  const auto parsed = [](const char* option, auto parse, const std::string& text) {
    try {
      return parse(text);
    } catch (const std::invalid_argument& e) {
      throw AudioSetupError(std::string(option) + ": " + e.what());
    }
  };
  openInputs({parsed("--line-in", parseInputChoice, choices.lineIn),
              parsed("--cd", parseInputChoice, choices.cd),
              parsed("--mic", parseInputChoice, choices.microphone)});
  openOutput(parsed("--output", parseOutputChoice, choices.output));
  // The links refer to the sources and the sink, so they come last, when these exist; whoever
  // replaces a source later has to make its link anew.
  for (Input& input : inputs_) input.link.emplace(*input.source);
  sinkLink_.emplace(*sink_);
}

// Does not call finish(), so the counts and a failure in closing the WAV file are reported only if
// the owner calls it first.
HostAudio::~HostAudio() = default;

platform::AudioSource& HostAudio::source(platform::CardInput input) {
  return *inputs_.at(indexOf(input)).link;
}

// Made when the first device asks for it and shared by the later ones, so a run with only files
// and silence never gets here.
std::shared_ptr<SdlAudio> HostAudio::sdl() {
  if (!sdl_) sdl_ = std::make_shared<SdlAudio>();
  return sdl_;
}

// Works in two passes: silence and files are settled at once, while inputs on a device are first
// gathered by its name, so that each name gets one capture with a tap for each of its inputs.
void HostAudio::openInputs(const std::array<AudioBinding, 3>& bindings) {
  // Inputs on the same device share it: many devices open only once.
  std::map<std::optional<std::string>, std::vector<size_t>> byDevice;
  for (size_t i = 0; i < bindings.size(); ++i) {
    Input& input = inputs_[i];
    switch (bindings[i].kind) {
      case AudioBinding::Kind::Off:
        input.source = std::make_unique<SilenceSource>();
        input.from = "silence";
        break;
      case AudioBinding::Kind::File:
        try {
          input.source = RepeatingFileSource::load(bindings[i].file);
        } catch (const AudioFileError& e) {
          throw AudioSetupError(std::string(INPUTS[i].option) + ": " + e.what());
        }
        input.from = "file " + base::quotedText(bindings[i].file.string());
        break;
      case AudioBinding::Kind::Device:
        // With default for Line-In and Microphone and silence for CD, the entry without a name
        // holds 0 and 2: one capture with two taps, tap 0 feeding inputs_[0] and tap 1 feeding
        // inputs_[2].
        byDevice[bindings[i].deviceName].push_back(i);
        break;
    }
  }
  const auto now = std::chrono::steady_clock::now();
  for (const auto& [name, users] : byDevice) {
    std::vector<std::string> shown;
    for (size_t user : users) shown.emplace_back(INPUTS[user].shown);
    const std::string device = "capture " + deviceText(name) + " for " + joined(shown);
    const std::string missing = "no capture device" +
                                (name ? " " + base::quotedText(*name) : std::string()) + " for " +
                                joined(shown);
    // The callback holds its own copies of the two texts, since the loop's strings are gone when a
    // device is lost during the run, and a plain this, so the HostAudio must stay where it is
    // while the capture can still report.
    auto capture = std::make_shared<SdlCaptureDevice>(
        sdl(), name, users.size(), [this, device, missing](const DeviceEvent& event) {
          reports_.report(eventLine(event, device, missing, "using silence"));
        });
    // Nothing is opened here: a device is opened when the card first listens
    // to one of its inputs. What SDL's list of devices tells is checked now,
    // so that a missing device is reported before the run takes the terminal.
    if (const auto why = capture->missing()) capture->startMissing("SDL: " + *why, now);
    auto onDemand = std::make_shared<OnDemandCapture>(std::move(capture));
    for (size_t tap = 0; tap < users.size(); ++tap) {
      Input& input = inputs_[users[tap]];
      auto source = std::make_unique<OnDemandCaptureSource>(onDemand, tap);
      // Raw pointers for printStats and captureOpen, taken before the moves below. The objects
      // themselves stay where they are: input.source owns the one, captures_ shares in the other.
      input.live = &source->live();
      input.capture = onDemand.get();
      input.source = std::move(source);
      input.from = "capture " + deviceText(name);
    }
    captures_.push_back(std::move(onDemand));
  }
}

void HostAudio::service(platform::Machine&) {
  serviceDevices(std::chrono::steady_clock::now());
}

void HostAudio::serviceDevices(std::chrono::steady_clock::time_point now) {
  for (const auto& capture : captures_) capture->serve(now);
  if (playback_) playback_->maintain(true, now);
}

bool HostAudio::captureOpen(platform::CardInput input) const {
  // Null for an input on silence or a file, which therefore counts as not open.
  const OnDemandCapture* capture = inputs_.at(indexOf(input)).capture;
  return capture && capture->isOpen();
}

// Each kind sets sink_, which the constructor then dereferences. wav_ and playback_ are second,
// non-owning pointers to the same object, set only for their kind, through which finish() and
// serviceDevices() reach the file or the device.
void HostAudio::openOutput(const AudioBinding& binding) {
  switch (binding.kind) {
    case AudioBinding::Kind::Off:
      sink_ = std::make_unique<NullSink>();
      outputFrom_ = "none";
      return;
    case AudioBinding::Kind::File:
      try {
        auto wav = std::make_unique<WavFileSink>(binding.file);
        wav_ = wav.get();
        sink_ = std::move(wav);
      } catch (const std::runtime_error& e) {
        throw AudioSetupError(std::string("--output: ") + e.what());
      }
      outputFrom_ = "file " + base::quotedText(binding.file.string());
      return;
    case AudioBinding::Kind::Device: {
      const std::optional<std::string>& name = binding.deviceName;
      const std::string device = "playback " + deviceText(name);
      const std::string missing =
          "no playback device" + (name ? " " + base::quotedText(*name) : std::string());
      // An event may already come from maintain() below, before playback_ is set; the callback
      // needs only reports_ and its own copies of the texts.
      auto playback = std::make_unique<SdlPlaybackSink>(
          sdl(), name, [this, device, missing](const DeviceEvent& event) {
            reports_.report(eventLine(event, device, missing, "no sound output"));
          });
      // Opened at once, so that a missing device is reported before the run
      // takes the terminal.
      playback->maintain(true, std::chrono::steady_clock::now());
      playback_ = playback.get();
      sink_ = std::move(playback);
      outputFrom_ = device;
      return;
    }
  }
}

// A second call does nothing. finished_ is set first, so that holds even when the first call ended
// in an exception.
void HostAudio::finish() {
  if (finished_) return;
  finished_ = true;
  for (const auto& capture : captures_) capture->close();
  if (playback_) playback_->close();
  if (wav_) {
    if (const auto failure = wav_->close()) reports_.report("kelvarin: " + *failure);
  }
  // The counts come last, from devices that are closed but still exist, and after a failed WAV
  // close has been reported.
  if (printStats_) printStats();
}

// Inputs on one capture each show their own overruns and underruns but share its outages: after
// one loss of 3 s, Line-In and Microphone both show "outages 1 (3.0 s without the device)".
void HostAudio::printStats() const {
  bool any = false;
  for (size_t i = 0; i < inputs_.size(); ++i) {
    // openInputs sets live and capture together, so capture needs no null check of its own below.
    if (!inputs_[i].live) continue;
    reports_.report("kelvarin: " + std::string(INPUTS[i].shown) + " from " + inputs_[i].from +
                    ": " +
                    describe(inputs_[i].live->stats(), inputs_[i].capture->device().outages()));
    any = true;
  }
  if (playback_) {
    reports_.report("kelvarin: output to " + outputFrom_ + ": " +
                    describe(playback_->stats(), playback_->outages()));
    any = true;
  }
  if (!any) reports_.report("kelvarin: no live sound device in use, so no overruns or underruns");
}

}  // namespace kelvarin::host
