// A live capture device behind the listener, through the host's SDL audio.

#include <algorithm>
#include <atomic>
#include <bit>
#include <cstdio>
#include <cstring>
#include <vector>

#include "base/constants.hpp"
#include "base/printable_text.hpp"
#include "host/audio/sdl_audio.hpp"
#include "listen_input.hpp"

namespace kelvarin::listen {

namespace {

using SteadyClock = std::chrono::steady_clock;

// How often the capture thread looks after the device and moves its samples on: twice
// a second while detection waits for nothing in the next half second, well within
// what the device's ring holds (1.3 s), and eight times a second while the position
// it waits for (a block's end, an early check) is that close or has come. SDL's own
// thread, asked for periods of a third of a second (the device's own latency), wakes
// about three times a second; a sound is to be heard within half a second of its end
// beyond that, and detection may need up to a third of a second of it, so what it
// waits for must not wait here longer than an eighth.
constexpr std::chrono::milliseconds SERVE_SELDOM{500};
constexpr std::chrono::milliseconds SERVE_OFTEN{125};
constexpr uint16_t DEVICE_PERIOD_SAMPLES = 2048;
// What comes between two serves, and two periods more for a late one (at another rate
// the rings and the periods hold the same time, the periods a power of two near it).
static_assert(host::SdlCaptureDevice::RING_SAMPLES >=
              SAMPLE_RATE * SERVE_SELDOM.count() / 1000 + 2 * DEVICE_PERIOD_SAMPLES);

// Until the next serve: until the awaited position should have come from the device
// (`waiting` samples after what it gave so far), within SERVE_OFTEN..SERVE_SELDOM.
std::chrono::milliseconds untilNextServe(std::optional<uint64_t> waiting, uint32_t rateHz) {
  if (!waiting) return SERVE_SELDOM;
  const auto ms = static_cast<int64_t>(*waiting * 1000 / rateHz);
  return std::clamp(std::chrono::milliseconds(ms), SERVE_OFTEN, SERVE_SELDOM);
}

// A period of the same time at another rate, a power of two.
uint16_t periodSamplesAt(uint32_t rateHz) {
  const uint64_t wanted = uint64_t{DEVICE_PERIOD_SAMPLES} * rateHz / SAMPLE_RATE;
  return static_cast<uint16_t>(std::min<uint64_t>(std::bit_floor(wanted), 1u << 15));
}

// The device's bytes as each method takes them: the card's samples as they are, or
// 16-bit samples as floats.
void samplesOf(std::span<const uint8_t> bytes, std::vector<uint8_t>& out) {
  out.assign(bytes.begin(), bytes.end());
}
void samplesOf(std::span<const uint8_t> bytes, std::vector<float>& out) {
  out.resize(bytes.size() / 2);
  for (size_t i = 0; i < out.size(); ++i) {
    int16_t sample = 0;
    std::memcpy(&sample, bytes.data() + 2 * i, 2);
    out[i] = static_cast<float>(sample) / 32768.0f;
  }
}

InputChange inputChange(const host::DeviceEvent& event) {
  const bool lost = event.kind == host::DeviceEvent::Kind::Lost;
  return {lost, event.workedBefore, event.reason, event.secondsWithout};
}

// Why a named device is missing, with the names that are there, so that a mistyped
// name is seen at once; it is waited for all the same (a device plugged in later).
std::string missingWithTheOthers(const std::string& missing, const host::SdlAudio& sdl) {
  if (!sdl.started()) return missing;
  std::string names;
  for (const std::string& name : sdl.deviceNames(true)) {
    names += (names.empty() ? "" : ", ") + base::quotedText(name);
  }
  return missing + (names.empty() ? "; there is none" : "; there are " + names);
}

std::string droppedText(uint64_t samples, uint32_t rateHz) {
  char seconds[32];
  std::snprintf(seconds, sizeof seconds, "%.1f", static_cast<double>(samples) / rateHz);
  return "detection fell behind the capture device: " + std::to_string(samples) + " samples (" +
         seconds + " s) dropped so far; it starts afresh on the sound that follows";
}

// The device is kept by the host's audio layer, which opens it again with growing
// pauses while it is missing or lost and reports each outage once; this thread
// serves it and never waits for detection.
template <typename Sample>
class DeviceInput final : public ListenInputOf<Sample> {
 public:
  DeviceInput(std::optional<std::string> name, host::DeviceFormat format, InputChanges changes,
              InputNotices notices)
      : name_(std::move(name)),
        format_(format),
        changes_(std::move(changes)),
        notices_(std::move(notices)) {}

  ~DeviceInput() override { stop(); }

  void start(std::shared_ptr<CapturedAudioOf<Sample>> audio) override {
    audio_ = std::move(audio);
    thread_ = std::thread([this] { capture(); });
  }

  InputOutages outages() const override {
    return {outageCount_.load(std::memory_order_relaxed),
            static_cast<double>(outageMilliseconds_.load(std::memory_order_relaxed)) / 1000};
  }

  void stop() override {
    stopping_.store(true, std::memory_order_relaxed);
    // Ends the thread's wait for its next serve; what it delivers after is ignored.
    if (audio_) audio_->end();
    if (thread_.joinable()) thread_.join();
  }

 private:
  void capture() {
    const auto sdl = std::make_shared<host::SdlAudio>();
    host::SdlCaptureDevice device(
        sdl, name_, 1, [this](const host::DeviceEvent& event) { changes_(inputChange(event)); },
        periodSamplesAt(format_.rateHz), format_);
    if (const std::optional<std::string> missing = device.missing()) {
      device.startMissing(name_ ? missingWithTheOthers(*missing, *sdl) : *missing,
                          SteadyClock::now());
    }
    const size_t bytesPerSample = format_.bytesPerSample();
    std::vector<uint8_t> bytes(host::SdlCaptureDevice::ringBytes(format_));
    std::vector<Sample> samples;
    host::SpscRing<uint8_t>& ring = device.tap(0);
    uint64_t overrunsSeen = ring.overrunItems();
    uint64_t overrunsSaid = 0;
    while (!stopping_.load(std::memory_order_relaxed)) {
      device.maintain(true, SteadyClock::now());
      const host::DeviceOutages outages = device.outages();
      outageCount_.store(outages.count, std::memory_order_relaxed);
      outageMilliseconds_.store(static_cast<uint64_t>(outages.seconds * 1000),
                                std::memory_order_relaxed);
      const size_t count = ring.read(std::span(bytes).first(ring.available()), 0);
      if (count > 0) {
        samplesOf(std::span(bytes).first(count), samples);
        const auto heard =
            WallClock::now() -
            std::chrono::duration_cast<WallClock::duration>(std::chrono::duration<double>(
                static_cast<double>(samples.size()) / format_.rateHz));
        audio_->deliver(std::span<const Sample>(samples), heard);
      }
      // What the device's ring could not take while this thread was held up.
      const uint64_t overruns = ring.overrunItems();
      audio_->skip((overruns - overrunsSeen) / bytesPerSample);
      overrunsSeen = overruns;
      if (audio_->overruns() != overrunsSaid) {
        overrunsSaid = audio_->overruns();
        if (notices_) notices_(droppedText(audio_->droppedSamples(), format_.rateHz));
      }
      const uint64_t delivered = audio_->samplesDelivered() + ring.available() / bytesPerSample;
      std::optional<uint64_t> waiting;
      if (const std::optional<uint64_t> awaited = audio_->awaited()) {
        waiting = *awaited > delivered ? *awaited - delivered : 0;
      }
      const std::chrono::milliseconds pause = untilNextServe(waiting, format_.rateHz);
      // Woken sooner only by a position awaited before the one this pause is for.
      const uint64_t pauseSamples = static_cast<uint64_t>(pause.count()) * format_.rateHz / 1000;
      audio_->waitToHandOver(SteadyClock::now() + pause,
                             delivered + std::min(waiting.value_or(pauseSamples), pauseSamples));
    }
  }

  std::optional<std::string> name_;
  host::DeviceFormat format_;
  InputChanges changes_;
  InputNotices notices_;
  std::shared_ptr<CapturedAudioOf<Sample>> audio_;
  std::atomic<bool> stopping_{false};
  std::atomic<uint64_t> outageCount_{0};
  std::atomic<uint64_t> outageMilliseconds_{0};
  std::thread thread_;
};

}  // namespace

std::unique_ptr<ListenInputOf<uint8_t>> deviceInput(std::optional<std::string> name,
                                                    InputChanges changes, InputNotices notices) {
  return std::make_unique<DeviceInput<uint8_t>>(std::move(name), host::DeviceFormat{},
                                                std::move(changes), std::move(notices));
}

std::unique_ptr<ListenInputOf<float>> soundDeviceInput(std::optional<std::string> name,
                                                       uint32_t rateHz, InputChanges changes,
                                                       InputNotices notices) {
  return std::make_unique<DeviceInput<float>>(std::move(name), host::DeviceFormat{rateHz, true},
                                              std::move(changes), std::move(notices));
}

}  // namespace kelvarin::listen
