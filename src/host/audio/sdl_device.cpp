#include <SDL.h>

#include <algorithm>

#include "host/audio/audio_rates.hpp"
#include "host/audio/sdl_audio.hpp"

namespace kelvarin::host {

namespace {

// What SDL's status of a device that stopped by itself means.
constexpr const char* DEVICE_GONE = "the device or its sound server went away";

std::string noSamplesFor(SdlDevice::Clock::duration limit) {
  return "no samples for " +
         std::to_string(std::chrono::duration_cast<std::chrono::seconds>(limit).count()) + " s";
}

}  // namespace

SdlDevice::SdlDevice(std::shared_ptr<SdlAudio> audio, std::optional<std::string> name, bool capture,
                     DeviceEventHandler onEvent, uint16_t periodSamples, DeviceFormat format)
    : audio_(std::move(audio)),
      name_(std::move(name)),
      capture_(capture),
      periodSamples_(periodSamples),
      format_(format),
      recovery_(std::move(onEvent)) {}

SdlDevice::~SdlDevice() {
  close();
}

void SdlDevice::maintain(bool wanted, Clock::time_point now) {
  recovery_.tick(wanted, now);
  if (device_ != 0) watch(now);
  if (!wanted) {
    close();
    return;
  }
  if (device_ == 0 && recovery_.attemptDue(now)) tryOpen(now);
}

void SdlDevice::close() {
  if (device_ == 0) return;
  audio_->closeDevice(device_);
  device_ = 0;
  started_ = stalled_ = false;
}

void SdlDevice::startMissing(const std::string& reason, Clock::time_point now) {
  recovery_.failed(reason, now);
}

bool SdlDevice::flowing() const {
  return device_ != 0 && started_ && !stalled_ &&
         periods_.load(std::memory_order_acquire) > periodsAtStart_;
}

std::optional<std::string> SdlDevice::missing() const {
  if (!audio_->started()) return audio_->failure();
  const int count = SDL_GetNumAudioDevices(capture_ ? 1 : 0);
  if (count < 0) return std::nullopt;  // the driver cannot tell: only opening will
  const char* kind = capture_ ? "capture" : "playback";
  if (count == 0) {
    const char* error = SDL_GetError();
    return *error ? std::string(error) : "no " + std::string(kind) + " device";
  }
  if (!name_) return std::nullopt;
  for (const std::string& listed : audio_->deviceNames(capture_)) {
    if (listed == *name_) return std::nullopt;
  }
  return "no " + std::string(kind) + " device of that name";
}

void SdlDevice::start(Clock::time_point now) {
  if (device_ == 0 || started_) return;
  periodsAtStart_ = periodsSeen_ = periods_.load(std::memory_order_acquire);
  lastProgress_ = now;
  started_ = true;
  SDL_PauseAudioDevice(device_, 0);
}

void SdlDevice::runPeriod(void* self, uint8_t* stream, int length) {
  auto& device = *static_cast<SdlDevice*>(self);
  device.period(std::span<uint8_t>(stream, static_cast<size_t>(length)));
  device.periods_.fetch_add(1, std::memory_order_acq_rel);
}

void SdlDevice::watch(Clock::time_point now) {
  if (SDL_GetAudioDeviceStatus(device_) == SDL_AUDIO_STOPPED) {
    close();
    recovery_.failed(DEVICE_GONE, now);
    return;
  }
  if (!started_) return;
  const uint64_t periods = periods_.load(std::memory_order_acquire);
  if (periods != periodsSeen_ && stalled_) {
    // It goes on, with what its driver kept meanwhile in a burst: opened
    // afresh instead, it starts clean, and the outage ends once it plays.
    close();
    return;
  }
  if (periods != periodsSeen_) {
    periodsSeen_ = periods;
    lastProgress_ = now;
    recovery_.working();
    return;
  }
  const Clock::duration limit = periods == periodsAtStart_ ? FIRST_PERIOD_WITHIN : PERIODS_WITHIN;
  if (!stalled_ && now - lastProgress_ >= limit) {
    // Left open until it goes on or SDL stops it: opening the device anew
    // could wait for a server that hangs.
    stalled_ = true;
    recovery_.failed(noSamplesFor(limit), now);
  }
}

void SdlDevice::tryOpen(Clock::time_point now) {
  beforeOpening();
  try {
    device_ =
        audio_->openDevice(name_, capture_, &SdlDevice::runPeriod, this, periodSamples_, format_);
  } catch (const SdlAudioError& e) {
    recovery_.failed(std::string("SDL: ") + e.what(), now);
    return;
  }
  started_ = stalled_ = false;
  opened(now);
}

SdlCaptureDevice::SdlCaptureDevice(std::shared_ptr<SdlAudio> audio, std::optional<std::string> name,
                                   size_t taps, DeviceEventHandler onEvent, uint16_t periodSamples,
                                   DeviceFormat format)
    : SdlDevice(std::move(audio), std::move(name), true, std::move(onEvent), periodSamples,
                format) {
  // Every period and every read is of whole samples, and the rings' capacity even, so
  // a 16-bit sample is never split.
  for (size_t i = 0; i < taps; ++i)
    rings_.push_back(std::make_unique<SpscRing<uint8_t>>(ringBytes(format)));
}

SdlCaptureDevice::~SdlCaptureDevice() {
  close();  // before the rings go: no period runs after this
}

void SdlCaptureDevice::period(std::span<uint8_t> samples) {
  for (auto& ring : rings_) ring->write(samples);
}

void SdlCaptureDevice::beforeOpening() {
  // The machine's side of the rings may empty them of what an earlier
  // opening left, as no period runs now.
  for (auto& ring : rings_) ring->discard(ring->available());
}

SdlPlaybackSink::SdlPlaybackSink(std::shared_ptr<SdlAudio> audio, std::optional<std::string> name,
                                 DeviceEventHandler onEvent)
    : SdlDevice(std::move(audio), std::move(name), false, std::move(onEvent)) {}

SdlPlaybackSink::~SdlPlaybackSink() {
  close();
}

void SdlPlaybackSink::writeAtCardRate(std::span<const uint8_t> samples) {
  if (!isOpen()) return;  // missing or lost: there is nothing to play it on
  if (!started()) {
    // Paused, so no period reads the queue: the newest cushion is enough.
    if (samples.size() >= START_CUSHION_SAMPLES) {
      ring_.discard(ring_.available());
      samples = samples.last(START_CUSHION_SAMPLES);
    }
    ring_.write(samples);
    if (ring_.available() >= START_CUSHION_SAMPLES) start(Clock::now());
    return;
  }
  const size_t stored = ring_.write(samples);
  if (stored < samples.size() && flowing()) {
    overrunSamples_ += samples.size() - stored;
    ++overrunEvents_;
  }
}

void SdlPlaybackSink::period(std::span<uint8_t> samples) {
  if (trimBacklog_.exchange(false, std::memory_order_acq_rel)) {
    const size_t waiting = ring_.available();
    if (waiting > START_CUSHION_SAMPLES) ring_.discard(waiting - START_CUSHION_SAMPLES);
  }
  ring_.read(samples, SILENT_SAMPLE);
}

void SdlPlaybackSink::beforeOpening() {
  // No period runs now, so the machine's side may empty the queue.
  ring_.discard(ring_.available());
  trimBacklog_.store(true, std::memory_order_release);
}

LinkStats SdlPlaybackSink::stats() const {
  return LinkStats{overrunSamples_, overrunEvents_, ring_.underrunItems(), ring_.underrunEvents()};
}

}  // namespace kelvarin::host
