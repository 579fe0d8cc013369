/*
 * Keeps the outage state of one device: failed() and working() switch it and call the handler only
 * on a change, while tick() adds up the outage time between calls.
 */
#include "host/audio/device_recovery.hpp"

#include <algorithm>

namespace kelvarin::host {

DeviceRecovery::DeviceRecovery(DeviceEventHandler onEvent) : onEvent_(std::move(onEvent)) {}

void DeviceRecovery::tick(bool wanted, Clock::time_point now) {
  // An interval counts only if the device was wanted at both its ends, so a pause adds nothing.
  if (inOutage_ && wanted && wanted_ && now > lastTick_) {
    const double seconds = std::chrono::duration<double>(now - lastTick_).count();
    outageSeconds_ += seconds;
    outages_.seconds += seconds;
  }
  if (wanted && !wanted_) nextAttempt_ = now;
  wanted_ = wanted;
  lastTick_ = now;
}

void DeviceRecovery::failed(const std::string& reason, Clock::time_point now) {
  if (inOutage_) {
    // Failures in a row wait 250, 500, 1000 and again 1000 ms.
    retryDelay_ = std::min(retryDelay_ * 2, LONGEST_RETRY);
  } else {
    inOutage_ = true;
    outageSeconds_ = 0;
    ++outages_.count;
    retryDelay_ = FIRST_RETRY;
    if (onEvent_) onEvent_(DeviceEvent{DeviceEvent::Kind::Lost, workedBefore_, reason, 0});
  }
  nextAttempt_ = now + retryDelay_;
}

void DeviceRecovery::working() {
  if (inOutage_) {
    inOutage_ = false;
    if (onEvent_) onEvent_(DeviceEvent{DeviceEvent::Kind::Back, workedBefore_, {}, outageSeconds_});
  }
  workedBefore_ = true;
  retryDelay_ = FIRST_RETRY;
}

}  // namespace kelvarin::host
