#pragma once
// A live capture device that is open only while the card listens to one of
// the inputs bound to it: opened at the first read, closed again once none of
// them has been read for a while. A microphone the user never selects is then
// never opened, and other programs keep it. Everything here runs on the
// machine's thread.
#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>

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
  // closed. True when its samples flow; false while it starts up and for
  // good once an opening failed.
  bool acquire(Clock::time_point now);
  // Closes the device when nothing has read it for IDLE_BEFORE_CLOSE.
  void closeIfIdle(Clock::time_point now);
  // Closes the device for the rest of the run: later reads are silent.
  void close();
  bool isOpen() const;
  // Why the device could not be opened, once that happened.
  const std::optional<std::string>& failure() const { return failure_; }

  SdlCaptureDevice& device() { return *device_; }

 private:
  std::shared_ptr<SdlCaptureDevice> device_;
  Clock::time_point lastRead_{};
  std::optional<std::string> failure_;
  bool closedForGood_ = false;
};

// One input on a device opened on demand: silence while the device is closed
// or starting, what it captures once its samples flow.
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
