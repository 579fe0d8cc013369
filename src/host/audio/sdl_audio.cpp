#include "host/audio/sdl_audio.hpp"

#include <SDL.h>
#include <dlfcn.h>

#include <mutex>
#include <span>

#include "host/audio/audio_rates.hpp"

namespace kelvarin::host {

namespace {

constexpr uint8_t SILENT_BYTE = 0x80;
// 256 samples, 42 ms at 6144 Hz: short enough to stay live, long enough not
// to wake SDL's thread all the time.
constexpr Uint16 DEVICE_PERIOD_SAMPLES = 256;

// ALSA writes its own messages to standard error when there is no sound card
// (a dozen lines from each attempt to open the default device), on top of the
// one line that reports it. SDL loads the library itself; loading it here too
// (the same copy) lets us turn those messages off. The handle is kept for
// the process's lifetime, so the setting holds whenever SDL loads it again.
using AlsaErrorHandler = void (*)(const char*, int, const char*, int, const char*, ...);
void ignoreAlsaError(const char*, int, const char*, int, const char*, ...) {}

void quietenAlsa() {
  static std::once_flag once;
  std::call_once(once, [] {
    void* library = dlopen("libasound.so.2", RTLD_LAZY | RTLD_LOCAL);
    if (!library) return;
    using SetHandler = int (*)(AlsaErrorHandler);
    if (auto set = reinterpret_cast<SetHandler>(dlsym(library, "snd_lib_error_set_handler"))) {
      set(&ignoreAlsaError);
    }
  });
}

SDL_AudioDeviceID openDevice(const std::optional<std::string>& name, bool capture,
                             SDL_AudioCallback callback, void* userdata) {
  SDL_AudioSpec wanted{};
  wanted.freq = static_cast<int>(CARD_RATE_HZ);
  wanted.format = AUDIO_U8;
  wanted.channels = 1;
  wanted.samples = DEVICE_PERIOD_SAMPLES;
  wanted.callback = callback;
  wanted.userdata = userdata;
  SDL_AudioSpec obtained{};
  SDL_SetHint(SDL_HINT_AUDIO_DEVICE_STREAM_NAME, capture ? "Input" : "Output");
  // No changes allowed: SDL converts between this format and the device's.
  const SDL_AudioDeviceID device =
      SDL_OpenAudioDevice(name ? name->c_str() : nullptr, capture ? 1 : 0, &wanted, &obtained, 0);
  if (device == 0) throw SdlAudioError(SDL_GetError());
  return device;
}

}  // namespace

SdlAudio::SdlAudio() {
  quietenAlsa();
  SDL_SetHint(SDL_HINT_AUDIO_DEVICE_APP_NAME, "Kelvarin");
  if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) throw SdlAudioError(SDL_GetError());
}

SdlAudio::~SdlAudio() {
  SDL_QuitSubSystem(SDL_INIT_AUDIO);
}

std::vector<std::string> SdlAudio::deviceNames(bool capture) const {
  std::vector<std::string> names;
  const int count = SDL_GetNumAudioDevices(capture ? 1 : 0);
  for (int i = 0; i < count; ++i) {
    if (const char* name = SDL_GetAudioDeviceName(i, capture ? 1 : 0)) names.emplace_back(name);
  }
  return names;
}

SdlCaptureDevice::SdlCaptureDevice(std::shared_ptr<SdlAudio> audio, std::optional<std::string> name,
                                   size_t taps)
    : audio_(std::move(audio)), name_(std::move(name)) {
  for (size_t i = 0; i < taps; ++i)
    rings_.push_back(std::make_unique<SpscRing<uint8_t>>(RING_SAMPLES));
}

SdlCaptureDevice::~SdlCaptureDevice() {
  close();
}

std::optional<std::string> SdlCaptureDevice::missing() const {
  const int count = SDL_GetNumAudioDevices(1);
  if (count < 0) return std::nullopt;  // the driver cannot tell: only opening will
  if (count == 0) {
    const char* error = SDL_GetError();
    return *error ? std::string(error) : std::string("no capture device");
  }
  if (!name_) return std::nullopt;
  for (const std::string& listed : audio_->deviceNames(true)) {
    if (listed == *name_) return std::nullopt;
  }
  return std::string("no capture device of that name");
}

void SdlCaptureDevice::open() {
  if (device_ != 0) return;
  // No callback runs while the device is closed: the machine's side may
  // empty the rings of what an earlier opening left.
  for (auto& ring : rings_) ring->discard(ring->available());
  delivered_.store(false, std::memory_order_release);
  device_ = openDevice(name_, true, &SdlCaptureDevice::deliver, this);
  SDL_PauseAudioDevice(device_, 0);
}

void SdlCaptureDevice::close() {
  if (device_ == 0) return;
  // Waits for a callback that is running: the rings outlive every call.
  SDL_CloseAudioDevice(device_);
  device_ = 0;
}

void SdlCaptureDevice::deliver(void* self, uint8_t* stream, int length) {
  auto& device = *static_cast<SdlCaptureDevice*>(self);
  const std::span<const uint8_t> samples(stream, static_cast<size_t>(length));
  for (auto& ring : device.rings_) ring->write(samples);
  device.delivered_.store(true, std::memory_order_release);
}

SdlPlaybackSink::SdlPlaybackSink(std::shared_ptr<SdlAudio> audio,
                                 const std::optional<std::string>& name)
    : audio_(std::move(audio)) {
  device_ = openDevice(name, false, &SdlPlaybackSink::fetch, this);
}

SdlPlaybackSink::~SdlPlaybackSink() {
  close();
}

void SdlPlaybackSink::close() {
  if (device_ == 0) return;
  SDL_CloseAudioDevice(device_);
  device_ = 0;
}

void SdlPlaybackSink::writeAtCardRate(std::span<const uint8_t> samples) {
  if (device_ == 0) return;
  ring_.write(samples);
  if (!playing_ && ring_.available() >= START_CUSHION_SAMPLES) {
    SDL_PauseAudioDevice(device_, 0);
    playing_ = true;
  }
}

void SdlPlaybackSink::fetch(void* self, uint8_t* stream, int length) {
  static_cast<SdlPlaybackSink*>(self)->ring_.read(
      std::span<uint8_t>(stream, static_cast<size_t>(length)), SILENT_BYTE);
}

LinkStats SdlPlaybackSink::stats() const {
  return LinkStats{ring_.overrunItems(), ring_.overrunEvents(), ring_.underrunItems(),
                   ring_.underrunEvents()};
}

}  // namespace kelvarin::host
