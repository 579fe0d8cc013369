// A live capture device behind the listener, through the host's SDL audio.

#include <array>
#include <exception>

#include "engine/constants.hpp"
#include "host/audio/sdl_audio.hpp"
#include "listen_input.hpp"

namespace kelvarin::listen {

namespace {

using SteadyClock = std::chrono::steady_clock;

// How often the capture thread moves the device's samples on: a few device periods,
// far within what the device's ring holds (over a second).
constexpr std::chrono::milliseconds SERVE_EVERY{100};
// A missing or lost device is tried again after a quarter of a second, then twice as
// long each time, at most a second.
constexpr std::chrono::milliseconds FIRST_RETRY{250};
constexpr std::chrono::milliseconds LONGEST_RETRY{1000};

class DeviceInput final : public ListenInput {
 public:
  DeviceInput(std::optional<std::string> name, InputChanges changes)
      : name_(std::move(name)), changes_(std::move(changes)) {}

  ~DeviceInput() override { stop(); }

  void start(CapturedAudio& audio) override {
    audio_ = &audio;
    thread_ = std::thread([this] { capture(); });
  }

  void stop() override {
    {
      const std::lock_guard lock(mutex_);
      stopping_ = true;
    }
    wake_.notify_all();
    if (thread_.joinable()) thread_.join();
    if (audio_) audio_->end();
  }

 private:
  // Opens the device unless it is missing; throws with the reason.
  void open() {
    if (!sdl_) sdl_ = std::make_shared<host::SdlAudio>();
    if (!device_) device_ = std::make_unique<host::SdlCaptureDevice>(sdl_, name_, 1);
    if (const std::optional<std::string> missing = device_->missing()) {
      throw host::SdlAudioError(*missing);
    }
    device_->open();
  }

  void capture() {
    std::array<uint8_t, host::SdlCaptureDevice::RING_SAMPLES> samples{};
    std::chrono::milliseconds retryDelay = FIRST_RETRY;
    SteadyClock::time_point nextAttempt{};
    SteadyClock::time_point lostAt{};
    bool lost = false;
    bool worked = false;
    uint64_t overrunsSeen = 0;
    std::unique_lock lock(mutex_);
    while (!stopping_) {
      lock.unlock();
      const auto now = SteadyClock::now();
      if (!(device_ && device_->isOpen()) && now >= nextAttempt) {
        try {
          open();
          overrunsSeen = device_->tap(0).overrunItems();
          if (lost) {
            changes_({false, worked, {}, std::chrono::duration<double>(now - lostAt).count()});
          }
          lost = false;
          worked = true;
          retryDelay = FIRST_RETRY;
        } catch (const std::exception& error) {
          if (!lost) changes_({true, worked, error.what(), 0});
          if (!lost) lostAt = now;
          lost = true;
          nextAttempt = now + retryDelay;
          retryDelay = std::min(retryDelay * 2, LONGEST_RETRY);
        }
      }
      if (device_ && device_->isOpen()) {
        host::SpscRing<uint8_t>& ring = device_->tap(0);
        const size_t count = ring.read(std::span(samples).first(ring.available()), 0);
        if (count > 0) {
          audio_->deliver(std::span(samples).first(count),
                          WallClock::now() - std::chrono::duration_cast<WallClock::duration>(
                                                 std::chrono::duration<double>(
                                                     static_cast<double>(count) / SAMPLE_RATE)));
        }
        const uint64_t overruns = ring.overrunItems();
        audio_->skip(overruns - overrunsSeen);
        overrunsSeen = overruns;
      }
      lock.lock();
      wake_.wait_for(lock, SERVE_EVERY, [this] { return stopping_; });
    }
    lock.unlock();
    device_.reset();
  }

  std::optional<std::string> name_;
  InputChanges changes_;
  CapturedAudio* audio_ = nullptr;
  std::shared_ptr<host::SdlAudio> sdl_;
  std::unique_ptr<host::SdlCaptureDevice> device_;
  std::mutex mutex_;
  std::condition_variable wake_;
  bool stopping_ = false;
  std::thread thread_;
};

}  // namespace

std::unique_ptr<ListenInput> deviceInput(std::optional<std::string> name, InputChanges changes) {
  return std::make_unique<DeviceInput>(std::move(name), std::move(changes));
}

}  // namespace kelvarin::listen
