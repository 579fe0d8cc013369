#pragma once
// Live sound devices through SDL's audio, and nothing else of SDL: no display
// is needed. SDL's audio starts only when a device is asked for. Every device
// runs at the card's format (6144 Hz, unsigned 8-bit, mono) unless its owner asks
// for another (DeviceFormat); where the device itself cannot, SDL converts behind
// the scenes. Samples cross between SDL's
// audio thread and the machine through lock-free rings, never a lock.
//
// Devices come back by themselves. Whoever owns one (the machine, a tool)
// calls maintain() often on its own thread: a device that SDL reports
// stopped (removed, or its sound server gone) is closed and opened again
// with growing pauses while it is wanted; one whose samples stop coming while
// SDL calls it playing (a server that hangs) is reported lost, and opened
// afresh once they come again. Each outage is reported once through the
// owner's handler, when it begins and when the device plays again.
#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <stdexcept>
#include <string>
#include <vector>

#include "host/audio/audio_rates.hpp"
#include "host/audio/audio_sinks.hpp"
#include "host/audio/audio_sources.hpp"
#include "host/audio/device_recovery.hpp"
#include "host/audio/ring_buffer.hpp"

namespace kelvarin::host {

// What SDL said when its audio or a device could not be opened.
class SdlAudioError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// What a device's periods carry: the card's format (the default), or signed 16-bit
// mono samples in the machine's byte order at another rate, for a tool that compares
// sound at that rate.
struct DeviceFormat {
  uint32_t rateHz = CARD_RATE_HZ;
  bool sixteenBit = false;
  size_t bytesPerSample() const { return sixteenBit ? 2 : 1; }
};

struct ListedDevice {
  std::string name;      // as device:NAME takes it
  bool monitor = false;  // a capture device that records what a playback device plays
};
struct DeviceList {
  std::vector<ListedDevice> capture;
  std::vector<ListedDevice> playback;
};

// SDL's audio subsystem, for as long as this lives. It includes the sources
// that record what the desktop plays ("Monitor of ...").
class SdlAudio {
 public:
  using DeviceCallback = void (*)(void* userdata, uint8_t* stream, int length);

  // Starts SDL's audio. Without any driver, failure() says why, and the
  // next opening of a device tries again.
  SdlAudio();
  ~SdlAudio();
  SdlAudio(const SdlAudio&) = delete;
  SdlAudio& operator=(const SdlAudio&) = delete;

  bool started() const { return started_; }
  const std::string& failure() const { return failure_; }
  // The names that device:NAME accepts.
  std::vector<std::string> deviceNames(bool capture) const;

  // Every device, the monitors marked. SDL tells them apart only by listing
  // the devices without them and with them, which starts its audio twice:
  // call it while no SdlAudio lives. Throws SdlAudioError without a driver.
  static DeviceList survey();

  // 256 samples, 42 ms at 6144 Hz: short enough to stay live, long enough not to
  // wake SDL's thread all the time.
  static constexpr uint16_t DEFAULT_PERIOD_SAMPLES = 256;

  // Opens a device, paused, at the card's format, with periods of about
  // `periodSamples` (a power of two; the driver may choose another), once the devices being
  // closed are closed (for at most a few seconds). When that fails while no
  // device of this audio is open, SDL's audio is started afresh and the
  // device tried once more: SDL chose its driver, and learnt its devices,
  // when it started, perhaps before the sound server did. Throws SdlAudioError.
  uint32_t openDevice(const std::optional<std::string>& name, bool capture, DeviceCallback callback,
                      void* userdata, uint16_t periodSamples = DEFAULT_PERIOD_SAMPLES,
                      DeviceFormat format = {});
  // Pauses the device, so that its callback is not called again once this
  // returns, and closes it on a thread of its own: closing waits for SDL's
  // thread of the device, which may be waiting for its driver (for the next
  // fragment of a capture, which a sound server may send a second apart; for
  // as long as a server hangs).
  void closeDevice(uint32_t device);

 private:
  class Closer;

  bool start();
  void stop();

  bool started_ = false;
  std::string failure_;
  int openDevices_ = 0;
  std::unique_ptr<Closer> closer_;
};

// One SDL device kept as its owner wants it: opened when wanted, looked at on
// every maintain() (SDL's status, and whether its periods still come), closed
// when lost or no longer wanted, opened again while wanted with the pauses of
// DeviceRecovery. SDL's thread only runs period() and counts it; everything
// else runs on the owner's thread.
class SdlDevice {
 public:
  using Clock = std::chrono::steady_clock;
  // A device that SDL calls playing but whose periods have not come for this
  // long is lost; a device just started gets longer for its first (a sound
  // server may take a second or two to begin).
  static constexpr Clock::duration PERIODS_WITHIN = std::chrono::seconds(2);
  static constexpr Clock::duration FIRST_PERIOD_WITHIN = std::chrono::seconds(5);

  virtual ~SdlDevice();
  SdlDevice(const SdlDevice&) = delete;
  SdlDevice& operator=(const SdlDevice&) = delete;

  // On the owner's thread, as often as it likes.
  void maintain(bool wanted, Clock::time_point now);
  // Closes the device; maintain() while it is wanted opens it again.
  void close();
  // Begins the run with the device missing, as SDL's list of devices shows
  // at start-up: reported now, tried when first wanted.
  void startMissing(const std::string& reason, Clock::time_point now);

  bool isOpen() const { return device_ != 0; }
  // Open, started, and its periods come.
  bool flowing() const;
  // Why the device cannot be there, as far as SDL's list of devices tells
  // without opening one; none when it may be.
  std::optional<std::string> missing() const;
  DeviceOutages outages() const { return recovery_.outages(); }

 protected:
  // `name`: as SDL lists it; none: the system's default. Opens nothing.
  SdlDevice(std::shared_ptr<SdlAudio> audio, std::optional<std::string> name, bool capture,
            DeviceEventHandler onEvent, uint16_t periodSamples = SdlAudio::DEFAULT_PERIOD_SAMPLES,
            DeviceFormat format = {});

  // Unpauses the device: its periods begin.
  void start(Clock::time_point now);
  bool started() const { return started_; }

  // SDL's thread, once a period: the samples that arrived (capture) or that
  // are to be played (playback).
  virtual void period(std::span<uint8_t> samples) = 0;
  // The owner's thread while no period can run, just before an opening.
  virtual void beforeOpening() {}
  // Just after an opening; the device stays paused until start().
  virtual void opened(Clock::time_point) {}

 private:
  static void runPeriod(void* self, uint8_t* stream, int length);
  void watch(Clock::time_point now);
  void tryOpen(Clock::time_point now);

  std::shared_ptr<SdlAudio> audio_;
  std::optional<std::string> name_;
  bool capture_;
  uint16_t periodSamples_;
  DeviceFormat format_;
  DeviceRecovery recovery_;
  uint32_t device_ = 0;
  bool started_ = false;
  bool stalled_ = false;
  std::atomic<uint64_t> periods_{0};  // counted by SDL's thread
  uint64_t periodsAtStart_ = 0;
  uint64_t periodsSeen_ = 0;
  Clock::time_point lastProgress_{};
};

// One capture device feeding any number of rings alike, so that two inputs
// bound to the same device share it (many devices open only once). While it
// is closed nothing of the system's device is held.
class SdlCaptureDevice final : public SdlDevice {
 public:
  // 8192 samples: over a second, far more than one device period.
  static constexpr size_t RING_SAMPLES = 8192;

  // `periodSamples`: longer periods for an owner that takes the samples seldom;
  // `format`: another than the card's, whose rings then hold as long a time (in
  // bytes: two a sample at 16 bits).
  SdlCaptureDevice(std::shared_ptr<SdlAudio> audio, std::optional<std::string> name, size_t taps,
                   DeviceEventHandler onEvent = {},
                   uint16_t periodSamples = SdlAudio::DEFAULT_PERIOD_SAMPLES,
                   DeviceFormat format = {});
  ~SdlCaptureDevice() override;

  SpscRing<uint8_t>& tap(size_t index) { return *rings_.at(index); }
  // The bytes each ring holds: RING_SAMPLES' time in the device's format.
  static size_t ringBytes(DeviceFormat format) {
    return (RING_SAMPLES * format.rateHz + CARD_RATE_HZ - 1) / CARD_RATE_HZ *
           format.bytesPerSample();
  }

 private:
  void period(std::span<uint8_t> samples) override;
  // Every opening starts with empty rings.
  void beforeOpening() override;
  void opened(Clock::time_point now) override { start(now); }

  std::vector<std::unique_ptr<SpscRing<uint8_t>>> rings_;
};

// The card's output on a playback device. Playing starts once a cushion of
// samples is queued, so the first device periods do not already run dry;
// after that a period that finds too little plays silence (an underrun) and
// output that finds the queue full is dropped (an overrun). Both are counted
// only once the device plays: until its first period the queue fills up (a
// sound server may take a second to begin), and that period drops what is
// older than a cushion, so the output starts live.
class SdlPlaybackSink final : public CardRateSink, public SdlDevice {
 public:
  // At 6144 Hz: a third of a second of queue, a sixth as the start cushion.
  static constexpr size_t RING_SAMPLES = 2048;
  static constexpr size_t START_CUSHION_SAMPLES = 1024;

  SdlPlaybackSink(std::shared_ptr<SdlAudio> audio, std::optional<std::string> name,
                  DeviceEventHandler onEvent = {});
  ~SdlPlaybackSink() override;

  LinkStats stats() const;

 private:
  void writeAtCardRate(std::span<const uint8_t> samples) override;
  void period(std::span<uint8_t> samples) override;
  void beforeOpening() override;

  SpscRing<uint8_t> ring_{RING_SAMPLES};
  std::atomic<bool> trimBacklog_{true};  // the next period drops what is older than a cushion
  uint64_t overrunSamples_ = 0;
  uint64_t overrunEvents_ = 0;
};

}  // namespace kelvarin::host
