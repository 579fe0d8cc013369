#pragma once
// What stands behind the card's three inputs and its output on this host, as
// the command line chose it: live devices, audio files, silence or nothing.
// A live device that is missing or lost is reported once and stands in as
// silence (an input) or nothing (the output) until it is there again: it is
// tried again with growing pauses for as long as it is wanted, so every run
// works without sound hardware and a live input survives a sound server that
// restarts. A capture device is open only while the card listens to an input
// bound to it (see OnDemandCapture). The reports go through AudioReports.
#include <array>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <iosfwd>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "host/audio/sample_streams.hpp"
#include "host/machine/audio_reports.hpp"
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
  bool printStats = false;        // overrun and underrun counts on standard error at exit
  std::filesystem::path logFile;  // --audio-log: every report also appended here
  bool realTime = true;           // the machine runs on the real clock (set from --clock)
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

// --line-in, --cd, --mic, --output, --audio-stats, --audio-log, --list-audio-devices.
void addAudioOptions(CLI::App& app, AudioChoices& choices);
std::string audioHelpFooter();

// The names device:NAME accepts, the monitors marked, or why there are none.
void listAudioDevices(std::ostream& out);

// A peer of the machine: at its waiting points it looks after the live
// devices, opens again those that were lost and closes the capture devices
// that no input has read for a while.
class HostAudio final : public platform::HostPeer {
 public:
  // Opens the files and the playback device `choices` names and checks its
  // capture devices (opened when first read). Every device that is missing,
  // lost or back is reported on `reports`, one line each time. Throws
  // AudioSetupError.
  HostAudio(const AudioChoices& choices, AudioReports& reports);
  ~HostAudio() override;
  HostAudio(const HostAudio&) = delete;
  HostAudio& operator=(const HostAudio&) = delete;

  // What the card hears on `input` and where its output goes.
  platform::AudioSource& source(platform::CardInput input);
  platform::AudioSink& sink() { return *sinkLink_; }

  void service(platform::Machine& machine) override;
  // What service does, at a given moment.
  void serviceDevices(std::chrono::steady_clock::time_point now);
  // Whether the capture device behind `input` is open at the moment.
  bool captureOpen(platform::CardInput input) const;

  // At the end of the run: closes the capture devices, stops the playback
  // device and finishes the output file (later output is dropped), reports a
  // failed output file and, when asked for, the counts of the live devices.
  // Only the first call acts.
  void finish();

 private:
  struct Input {
    std::unique_ptr<SampleSource> source;
    std::optional<CardSourceLink> link;        // the card's side of `source`
    std::string from;                          // for the statistics: "capture device 'x'"
    const LiveCaptureSource* live = nullptr;   // when it is one
    const OnDemandCapture* capture = nullptr;  // its device
  };
  std::shared_ptr<SdlAudio> sdl();
  void openInputs(const std::array<AudioBinding, 3>& bindings);
  void openOutput(const AudioBinding& binding);
  void printStats() const;

  AudioReports& reports_;
  bool printStats_ = false;
  std::shared_ptr<SdlAudio> sdl_;
  std::array<Input, 3> inputs_;
  std::vector<std::shared_ptr<OnDemandCapture>> captures_;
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
