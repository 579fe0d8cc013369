// Standard input and audio files behind the listener.

#include <algorithm>
#include <exception>
#include <vector>

#include "base/constants.hpp"
#include "common/command_line.hpp"
#include "listen_input.hpp"
#include "paced_delivery.hpp"

namespace kelvarin::listen {

namespace {

// An eighth of a second: standard input from a live producer wakes this thread eight
// times a second, so that what it delivers waits here no longer than that (a sound is
// to be heard within half a second of its end). At 6144 Hz a block (3 s) is 24
// pieces, so it is whole the moment its last piece comes and detection hears of it at
// once. A file played at the real pace hands over when detection needs it instead
// (paced_delivery.hpp).
constexpr uint32_t READS_PER_SECOND = 8;
static_assert(PATTERN_SAMPLES % (SAMPLE_RATE / READS_PER_SECOND) == 0);

WallClock::duration samplesDuration(uint64_t samples, uint32_t rateHz) {
  return std::chrono::duration_cast<WallClock::duration>(
      std::chrono::duration<double>(static_cast<double>(samples) / rateHz));
}

// The samples as each method takes them: converted as the scanner converts (the
// slope method), or as they are (the spectrum method).
size_t readSamples(SoundInput& sound, std::span<uint8_t> out) {
  return sound.read(out);
}
size_t readSamples(SoundInput& sound, std::span<float> out) {
  return sound.readFrames(out);
}

template <typename Sample>
class StreamInput final : public ListenInputOf<Sample> {
 public:
  StreamInput(SoundInput sound, Pace pace, uint32_t rateHz)
      : sound_(std::make_unique<SoundInput>(std::move(sound))), pace_(pace), rateHz_(rateHz) {}

  ~StreamInput() override {
    stop();
    // A read of standard input may wait for ever; the thread keeps what it uses.
    if (thread_.joinable()) thread_.detach();
  }

  void start(std::shared_ptr<CapturedAudioOf<Sample>> audio) override {
    audio_ = audio;
    thread_ = std::thread([sound = std::move(sound_), pace = pace_, rate = rateHz_, audio] {
      deliverAll(*sound, pace, rate, *audio);
    });
  }

  void stop() override {
    // Ends a paced wait and any wait for detection.
    if (audio_) audio_->end();
    // A read of standard input may wait for ever (the destructor lets it go).
    if (pace_ != Pace::AsItComes && thread_.joinable()) thread_.join();
  }

 private:
  static void deliverAll(SoundInput& sound, Pace pace, uint32_t rateHz,
                         CapturedAudioOf<Sample>& audio) {
    const WallClock::time_point startedAt = WallClock::now();
    const auto steadyStart = std::chrono::steady_clock::now();
    const auto samplesDuration = [rateHz](uint64_t samples) {
      return listen::samplesDuration(samples, rateHz);
    };
    std::vector<Sample> samples(std::max<uint32_t>(1, rateHz / READS_PER_SECOND));
    uint64_t position = 0;
    try {
      if (pace == Pace::RealTime) {
        const auto readSome = [&sound](std::span<Sample> out) { return readSamples(sound, out); };
        if (deliverPaced(readSome, audio, SteadyPace(steadyStart), startedAt)) {
          audio.end(sound.endedShort());
        }
        return;
      }
      for (;;) {
        const size_t count = readSamples(sound, std::span<Sample>(samples));
        if (count == 0) break;
        const std::span<const Sample> got = std::span(samples).first(count);
        WallClock::time_point heardAt = startedAt + samplesDuration(position);
        if (pace == Pace::AsItComes) heardAt = WallClock::now() - samplesDuration(count);
        if (!audio.deliverWaiting(got, heardAt)) return;
        position += count;
        if (count < samples.size()) break;
      }
      audio.end(sound.endedShort());
    } catch (const std::exception& error) {
      audio.end(error.what());
    }
  }

  std::unique_ptr<SoundInput> sound_;
  Pace pace_;
  uint32_t rateHz_;
  std::shared_ptr<CapturedAudioOf<Sample>> audio_;
  std::thread thread_;
};

}  // namespace

InputChoice parseInputChoice(const std::string& text) {
  InputChoice choice;
  choice.text = text;
  constexpr std::string_view DEVICE_PREFIX = "device:";
  // The fixed words win over file names; a file called "default" can still be given as ./default.
  if (text == "default") {
    choice.kind = InputChoice::Kind::Device;
  } else if (text.starts_with(DEVICE_PREFIX)) {
    choice.kind = InputChoice::Kind::Device;
    choice.device = text.substr(DEVICE_PREFIX.size());
    if (choice.device->empty()) {
      throw tools::ToolError("--input device: needs the device's name (device:NAME)");
    }
  } else if (text == "-") {
    choice.kind = InputChoice::Kind::StandardInput;
  } else {
    choice.kind = InputChoice::Kind::File;
    choice.file = text;
  }
  return choice;
}

std::unique_ptr<ListenInputOf<uint8_t>> streamInput(SoundInput sound, Pace pace) {
  return std::make_unique<StreamInput<uint8_t>>(std::move(sound), pace, SAMPLE_RATE);
}

std::unique_ptr<ListenInputOf<float>> soundStreamInput(SoundInput sound, Pace pace) {
  const uint32_t rateHz = sound.rateHz();
  return std::make_unique<StreamInput<float>>(std::move(sound), pace, rateHz);
}

}  // namespace kelvarin::listen
