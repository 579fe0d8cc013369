#pragma once
// Live sound devices through SDL's audio, and nothing else of SDL: no display
// is needed. SDL's audio starts only when a device is asked for. Every device
// runs at the card's format (6144 Hz, unsigned 8-bit, mono); where the device
// itself cannot, SDL converts behind the scenes. Samples cross between SDL's
// audio thread and the machine through lock-free rings, never a lock.
#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "host/audio/audio_sinks.hpp"
#include "host/audio/audio_sources.hpp"
#include "host/audio/ring_buffer.hpp"

namespace kelvarin::host {

// What SDL said when its audio or a device could not be opened.
class SdlAudioError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// SDL's audio subsystem, started for as long as this lives.
class SdlAudio {
 public:
  // Throws SdlAudioError when there is no audio driver at all.
  SdlAudio();
  ~SdlAudio();
  SdlAudio(const SdlAudio&) = delete;
  SdlAudio& operator=(const SdlAudio&) = delete;

  // The names that device:NAME accepts.
  std::vector<std::string> deviceNames(bool capture) const;
};

// One capture device feeding any number of rings alike, so that two inputs
// bound to the same device share it (many devices open only once). The
// device is opened and closed on demand, from the machine's thread only:
// while it is closed nothing of the system's device is held.
class SdlCaptureDevice {
 public:
  // 8192 samples: over a second, far more than one device period.
  static constexpr size_t RING_SAMPLES = 8192;

  // `name`: as SDL lists it; none: the system's default. Opens nothing.
  SdlCaptureDevice(std::shared_ptr<SdlAudio> audio, std::optional<std::string> name, size_t taps);
  ~SdlCaptureDevice();
  SdlCaptureDevice(const SdlCaptureDevice&) = delete;
  SdlCaptureDevice& operator=(const SdlCaptureDevice&) = delete;

  // Why the device cannot be there, as far as SDL's list of devices tells
  // without opening one; none when it may be.
  std::optional<std::string> missing() const;
  // Starts capturing, with empty rings. Throws SdlAudioError.
  void open();
  void close();
  bool isOpen() const { return device_ != 0; }
  // A device period has arrived since the device was opened.
  bool delivering() const { return delivered_.load(std::memory_order_acquire); }

  SpscRing<uint8_t>& tap(size_t index) { return *rings_.at(index); }

 private:
  static void deliver(void* self, uint8_t* stream, int length);

  std::shared_ptr<SdlAudio> audio_;
  std::optional<std::string> name_;
  std::vector<std::unique_ptr<SpscRing<uint8_t>>> rings_;
  std::atomic<bool> delivered_{false};
  uint32_t device_ = 0;
};

// The card's output on a playback device. Playing starts once a cushion of
// samples is queued, so the first device periods do not already run dry;
// after that a period that finds too little plays silence (an underrun) and
// output that finds the queue full is dropped (an overrun).
class SdlPlaybackSink final : public CardRateSink {
 public:
  // At 6144 Hz: a third of a second of queue, a sixth as the start cushion.
  static constexpr size_t RING_SAMPLES = 2048;
  static constexpr size_t START_CUSHION_SAMPLES = 1024;

  // `name`: as SDL lists it; none: the system's default. Throws SdlAudioError.
  SdlPlaybackSink(std::shared_ptr<SdlAudio> audio, const std::optional<std::string>& name);
  ~SdlPlaybackSink() override;
  SdlPlaybackSink(const SdlPlaybackSink&) = delete;
  SdlPlaybackSink& operator=(const SdlPlaybackSink&) = delete;

  // Stops playing; what is still queued is not played.
  void close();
  LinkStats stats() const;

 private:
  void writeAtCardRate(std::span<const uint8_t> samples) override;
  static void fetch(void* self, uint8_t* stream, int length);

  std::shared_ptr<SdlAudio> audio_;
  SpscRing<uint8_t> ring_{RING_SAMPLES};
  uint32_t device_ = 0;
  bool playing_ = false;
};

}  // namespace kelvarin::host
