#include "host/audio/on_demand_capture.hpp"

#include <algorithm>

#include "host/audio/sdl_audio.hpp"

namespace kelvarin::host {

OnDemandCapture::OnDemandCapture(std::shared_ptr<SdlCaptureDevice> device)
    : device_(std::move(device)) {}

OnDemandCapture::~OnDemandCapture() {
  close();
}

bool OnDemandCapture::acquire(Clock::time_point now) {
  if (closedForGood_) return false;
  lastRead_ = now;
  device_->maintain(true, now);
  return device_->flowing();
}

void OnDemandCapture::serve(Clock::time_point now) {
  if (closedForGood_) return;
  device_->maintain(now - lastRead_ < IDLE_BEFORE_CLOSE, now);
}

void OnDemandCapture::close() {
  closedForGood_ = true;
  device_->close();
}

bool OnDemandCapture::isOpen() const {
  return device_->isOpen();
}

OnDemandCaptureSource::OnDemandCaptureSource(std::shared_ptr<OnDemandCapture> capture, size_t tap)
    : capture_(std::move(capture)), live_(capture_->device().tap(tap)) {}

void OnDemandCaptureSource::read(uint64_t first, std::span<float> out, uint32_t rateHz) {
  // Until the device's first period has come, and while it is lost, the card
  // hears silence that no one could call an underrun; the read after it
  // starts afresh, as the indexes no longer continue.
  if (capture_->acquire(OnDemandCapture::Clock::now()))
    live_.read(first, out, rateHz);
  else
    std::fill(out.begin(), out.end(), 0.0f);
}

}  // namespace kelvarin::host
