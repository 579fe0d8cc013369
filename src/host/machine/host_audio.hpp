#pragma once
// What stands behind the card's three inputs and its output on this host, as
// the command line chose it: live devices, audio files, silence or nothing.
// A live device that is missing or fails is reported once and replaced by
// silence (an input) or nothing (the output), so every run works without
// sound hardware. A capture device is open only while the card listens to an
// input bound to it (see OnDemandCapture); one that SDL does not list is
// reported at start-up, one that fails to open later in the report at exit.
#include <array>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <iosfwd>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "host/audio/sample_streams.hpp"
#include "host/machine/card_audio_links.hpp"
#include "platform/audio_ports.hpp"
#include "platform/host_peer.hpp"

namespace CLI {
class App;
}

namespace kelvarin::host {

class SdlAudio;
class LiveCaptureSource;
class OnDemandCapture;
class SdlPlaybackSink;
class WavFileSink;

// The command line's words for each input and the output. An empty word
// takes the default: with the real clock the system's devices for Line-In,
// Microphone and the output, silence for the CD (it wants a recording); with
// the virtual clock, whose time has nothing to do with a device's, silence
// and no output throughout.
struct AudioChoices {
  std::string lineIn;
  std::string cd;
  std::string microphone;
  std::string output;
  bool printStats = false;  // overrun and underrun counts on standard error at exit
  bool realTime = true;     // the machine runs on the real clock (set from --clock)
};

// `choices` with every empty word replaced by its default.
AudioChoices withDefaults(AudioChoices choices);

// One choice, read: a device (the system's default, or one by name), a file,
// or off (silence for an input, nothing for the output).
struct AudioBinding {
  enum class Kind { Device, File, Off };
  Kind kind = Kind::Off;
  std::optional<std::string> deviceName;  // Device: none means the default
  std::filesystem::path file;             // File
};

// Throws std::invalid_argument with a message for the command line. The
// input word "demo" is the demo recording in Kelvarin's data directory.
AudioBinding parseInputChoice(std::string_view text);
AudioBinding parseOutputChoice(std::string_view text);

// The demo recording that comes with Kelvarin (see build_info::dataDirectory).
std::filesystem::path demoRecording();

// --line-in, --cd, --mic, --output, --audio-stats, --list-audio-devices.
void addAudioOptions(CLI::App& app, AudioChoices& choices);
std::string audioHelpFooter();

// The names device:NAME accepts, or why there are none.
void listAudioDevices(std::ostream& out);

// A bad choice that only shows when it is opened: a file that is no audio,
// an output file that cannot be created. what() says which option and why.
class AudioSetupError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// A peer of the machine: at its waiting points it closes the capture devices
// that no input has read for a while.
class HostAudio final : public platform::HostPeer {
 public:
  // Opens the files and the playback device `choices` names and checks its
  // capture devices (opened when first read). Devices that are missing are
  // reported on `messages`, one line per device. Throws AudioSetupError.
  HostAudio(const AudioChoices& choices, std::ostream& messages);
  ~HostAudio() override;
  HostAudio(const HostAudio&) = delete;
  HostAudio& operator=(const HostAudio&) = delete;

  // What the card hears on `input` and where its output goes.
  platform::AudioSource& source(platform::CardInput input);
  platform::AudioSink& sink() { return *sinkLink_; }

  void service(platform::Machine& machine) override;
  // What service does, at a given moment.
  void closeIdleCaptures(std::chrono::steady_clock::time_point now);
  // Whether the capture device behind `input` is open at the moment.
  bool captureOpen(platform::CardInput input) const;

  // At the end of the run: closes the capture devices, stops the playback
  // device and finishes the output file (later output is dropped), reports a
  // capture device that failed to open, a failed output file and, when asked
  // for, the counts of the live devices. Only the first call acts.
  void finish(std::ostream& messages);

 private:
  struct Input {
    std::unique_ptr<SampleSource> source;
    std::optional<CardSourceLink> link;        // the card's side of `source`
    std::string from;                          // for the statistics: "capture device 'x'"
    const LiveCaptureSource* live = nullptr;   // when it is one
    const OnDemandCapture* capture = nullptr;  // its device
  };
  struct Capture {
    std::shared_ptr<OnDemandCapture> device;
    std::optional<std::string> name;
    std::vector<std::string> inputs;  // as shown in messages
  };

  std::shared_ptr<SdlAudio> sdl(std::string& failure);
  void openInputs(const std::array<AudioBinding, 3>& bindings, std::ostream& messages);
  void openOutput(const AudioBinding& binding, std::ostream& messages);
  void printStats(std::ostream& messages) const;

  bool printStats_ = false;
  std::shared_ptr<SdlAudio> sdl_;
  std::optional<std::string> sdlFailure_;
  std::array<Input, 3> inputs_;
  std::vector<Capture> captures_;
  std::unique_ptr<SampleSink> sink_;
  std::optional<CardSinkLink> sinkLink_;  // the card's side of `sink_`
  std::string outputFrom_;
  WavFileSink* wav_ = nullptr;
  SdlPlaybackSink* playback_ = nullptr;
  bool finished_ = false;
};

// Binds the card's inputs and output to `audio`, which must outlive the
// card's use of them.
template <typename Card>
void attachAudio(Card& card, HostAudio& audio) {
  for (const auto input :
       {platform::CardInput::LineIn, platform::CardInput::Cd, platform::CardInput::Microphone}) {
    card.setSource(input, &audio.source(input));
  }
  card.setSink(&audio.sink());
}

}  // namespace kelvarin::host
