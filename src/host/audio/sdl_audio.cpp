#include "host/audio/sdl_audio.hpp"

#include <SDL.h>
#include <dlfcn.h>

#include <algorithm>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>

#include "host/audio/audio_rates.hpp"

namespace kelvarin::host {

namespace {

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

// SDL's audio with or without the monitor sources; true when it started.
bool initAudio(bool withMonitors) {
  quietenAlsa();
  SDL_SetHint(SDL_HINT_AUDIO_DEVICE_APP_NAME, "Kelvarin");
  SDL_SetHint(SDL_HINT_AUDIO_INCLUDE_MONITORS, withMonitors ? "1" : "0");
  if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) return false;
  // A lost device shows in its status (see SdlDevice), which works whether
  // or not anyone pumps SDL's events: the terminal and headless front-ends
  // never do, and there these events would only pile up.
  SDL_EventState(SDL_AUDIODEVICEADDED, SDL_IGNORE);
  SDL_EventState(SDL_AUDIODEVICEREMOVED, SDL_IGNORE);
  return true;
}

std::string sdlError(const char* otherwise) {
  const char* error = SDL_GetError();
  return *error ? std::string(error) : std::string(otherwise);
}

std::vector<std::string> listedNames(bool capture) {
  std::vector<std::string> names;
  const int count = SDL_GetNumAudioDevices(capture ? 1 : 0);
  for (int i = 0; i < count; ++i) {
    if (const char* name = SDL_GetAudioDeviceName(i, capture ? 1 : 0)) names.emplace_back(name);
  }
  return names;
}

}  // namespace

// The thread that closes devices, so that the owner of a device never waits
// for a driver. Its state outlives it: when a close still hangs as SDL's
// audio goes, the thread is left to it and keeps what it uses.
class SdlAudio::Closer {
 public:
  // Enough for any close but one whose driver hangs.
  static constexpr std::chrono::seconds PATIENCE_AT_END{5};
  static constexpr std::chrono::seconds PATIENCE_AT_OPEN{2};

  Closer() : state_(std::make_shared<State>()), thread_([state = state_] { run(*state); }) {}
  ~Closer() {
    {
      std::lock_guard lock(state_->mutex);
      state_->ending = true;
    }
    state_->changed.notify_all();
    if (idleWithin(PATIENCE_AT_END))
      thread_.join();
    else
      thread_.detach();
  }
  Closer(const Closer&) = delete;
  Closer& operator=(const Closer&) = delete;

  void close(SDL_AudioDeviceID device) {
    {
      std::lock_guard lock(state_->mutex);
      state_->queue.push_back(device);
    }
    state_->changed.notify_all();
  }
  // No close waiting or running.
  bool idle() const {
    std::lock_guard lock(state_->mutex);
    return state_->queue.empty() && !state_->closing;
  }
  bool idleWithin(std::chrono::seconds patience) {
    std::unique_lock lock(state_->mutex);
    return state_->changed.wait_for(lock, patience,
                                    [this] { return state_->queue.empty() && !state_->closing; });
  }

 private:
  struct State {
    std::mutex mutex;
    std::condition_variable changed;
    std::deque<SDL_AudioDeviceID> queue;
    bool closing = false;
    bool ending = false;
  };

  static void run(State& state) {
    std::unique_lock lock(state.mutex);
    for (;;) {
      state.changed.wait(lock, [&] { return !state.queue.empty() || state.ending; });
      if (state.queue.empty()) return;
      const SDL_AudioDeviceID device = state.queue.front();
      state.queue.pop_front();
      state.closing = true;
      lock.unlock();
      SDL_CloseAudioDevice(device);
      lock.lock();
      state.closing = false;
      state.changed.notify_all();
    }
  }

  std::shared_ptr<State> state_;
  std::thread thread_;
};

SdlAudio::SdlAudio() : closer_(std::make_unique<Closer>()) {
  start();
}

SdlAudio::~SdlAudio() {
  const bool closed = closer_->idleWithin(Closer::PATIENCE_AT_END);
  closer_.reset();
  // Stopping SDL's audio would close the device that still hangs, and wait.
  if (closed) stop();
}

bool SdlAudio::start() {
  if (started_) return true;
  started_ = initAudio(true);
  failure_ = started_ ? std::string() : sdlError("no audio driver");
  return started_;
}

void SdlAudio::stop() {
  if (!started_) return;
  SDL_QuitSubSystem(SDL_INIT_AUDIO);
  started_ = false;
}

std::vector<std::string> SdlAudio::deviceNames(bool capture) const {
  return started_ ? listedNames(capture) : std::vector<std::string>{};
}

DeviceList SdlAudio::survey() {
  if (!initAudio(false)) throw SdlAudioError(sdlError("no audio driver"));
  const std::vector<std::string> withoutMonitors = listedNames(true);
  SDL_QuitSubSystem(SDL_INIT_AUDIO);
  if (!initAudio(true)) throw SdlAudioError(sdlError("no audio driver"));
  DeviceList list;
  for (std::string& name : listedNames(true)) {
    const bool monitor =
        std::find(withoutMonitors.begin(), withoutMonitors.end(), name) == withoutMonitors.end();
    list.capture.push_back({std::move(name), monitor});
  }
  for (std::string& name : listedNames(false)) list.playback.push_back({std::move(name), false});
  SDL_QuitSubSystem(SDL_INIT_AUDIO);
  return list;
}

uint32_t SdlAudio::openDevice(const std::optional<std::string>& name, bool capture,
                              DeviceCallback callback, void* userdata, uint16_t periodSamples,
                              DeviceFormat format) {
  const auto open = [&]() -> SDL_AudioDeviceID {
    SDL_AudioSpec wanted{};
    wanted.freq = static_cast<int>(format.rateHz);
    wanted.format = format.sixteenBit ? AUDIO_S16SYS : AUDIO_U8;
    wanted.channels = 1;
    wanted.samples = periodSamples;
    wanted.callback = callback;
    wanted.userdata = userdata;
    SDL_AudioSpec obtained{};
    SDL_SetHint(SDL_HINT_AUDIO_DEVICE_STREAM_NAME, capture ? "Input" : "Output");
    // No changes allowed: SDL converts between this format and the device's.
    return SDL_OpenAudioDevice(name ? name->c_str() : nullptr, capture ? 1 : 0, &wanted, &obtained,
                               0);
  };
  // A driver may refuse a device that is still being closed (SDL's dummy
  // driver, an ALSA device that only one may hold): the opening waits for
  // the closes, which only take long when a driver does.
  closer_->idleWithin(Closer::PATIENCE_AT_OPEN);
  SDL_AudioDeviceID device = started_ ? open() : 0;
  if (device == 0) {
    const std::string why = started_ ? sdlError("the device could not be opened") : failure_;
    // Starting afresh needs every device closed, and should not wait for one.
    if (openDevices_ > 0 || !closer_->idle()) throw SdlAudioError(why);
    stop();
    if (!start()) throw SdlAudioError(failure_);
    device = open();
    if (device == 0) throw SdlAudioError(sdlError("the device could not be opened"));
  }
  ++openDevices_;
  return device;
}

void SdlAudio::closeDevice(uint32_t device) {
  // Waits for a callback that is running, and keeps the next from being called.
  SDL_PauseAudioDevice(device, 1);
  closer_->close(device);
  --openDevices_;
}

}  // namespace kelvarin::host
