#pragma once
// A live capture device that is open only while the card listens to one of
// the inputs bound to it: opened at the first read, closed again once none of
// them has been read for a while. A microphone the user never selects is then
// never opened, and other programs keep it. While it is read, a lost device
// is opened again by itself (see SdlDevice). Everything here runs on the
// machine's thread.
#include <chrono>
#include <cstdint>
#include <memory>
#include <span>

#include "host/audio/audio_sources.hpp"
#include "host/audio/sample_streams.hpp"

namespace kelvarin::host {

class SdlCaptureDevice;

class OnDemandCapture {
 public:
  using Clock = std::chrono::steady_clock;
  // Long enough that the monitor's stop and start of a capture, or a moment
  // without a waiting point, do not close and reopen the device.
  static constexpr std::chrono::milliseconds IDLE_BEFORE_CLOSE{1000};

  explicit OnDemandCapture(std::shared_ptr<SdlCaptureDevice> device);
  ~OnDemandCapture();
  OnDemandCapture(const OnDemandCapture&) = delete;
  OnDemandCapture& operator=(const OnDemandCapture&) = delete;

  // For a read of one of its inputs at `now`: opens the device if it is
  // closed and may be tried. True when its samples flow; false while it
  // starts up or is missing.
  bool acquire(Clock::time_point now);
  // At the machine's waiting points: looks after the device while it is
  // read, closes it when nothing has read it for IDLE_BEFORE_CLOSE.
  void serve(Clock::time_point now);
  // Closes the device for the rest of the run: later reads are silent.
  void close();
  bool isOpen() const;

  SdlCaptureDevice& device() { return *device_; }
  const SdlCaptureDevice& device() const { return *device_; }

 private:
  std::shared_ptr<SdlCaptureDevice> device_;
  Clock::time_point lastRead_{};
  bool closedForGood_ = false;
};

// One input on a device opened on demand: silence while the device is closed,
// starting or missing, what it captures while its samples flow.
class OnDemandCaptureSource final : public SampleSource {
 public:
  OnDemandCaptureSource(std::shared_ptr<OnDemandCapture> capture, size_t tap);
  void read(uint64_t first, std::span<float> out, uint32_t rateHz) override;
  const LiveCaptureSource& live() const { return live_; }
  const OnDemandCapture& capture() const { return *capture_; }

 private:
  std::shared_ptr<OnDemandCapture> capture_;
  LiveCaptureSource live_;
};

}  // namespace kelvarin::host
