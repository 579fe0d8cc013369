#include "platform/keyboard_controller.hpp"

#include <algorithm>

namespace kelvarin::platform {

const std::array<PortEntry<KeyboardController>, 3> KeyboardController::PORT_MAP{{
    {KEYBOARD_DATA_PORT, &KeyboardController::data, &KeyboardController::takeData, nullptr},
    {KEYBOARD_SYSTEM_PORT, &KeyboardController::systemPort, nullptr,
     &KeyboardController::writeSystemPort},
    {KEYBOARD_STATUS_PORT, &KeyboardController::status, nullptr, nullptr},
}};

KeyboardController::KeyboardController(PortBus& bus, LineCallback irqLine)
    : irqLine_(std::move(irqLine)), ports_(bus.install(0, *this, PORT_MAP)) {}

void KeyboardController::reset() {
  queue_.clear();
  if (outputFull_) irqLine_(false);
  outputFull_ = false;
  output_ = 0;
  nextDeliveryAt_ = lastNow_;
  systemPort_ = 0;
}

uint8_t KeyboardController::status() const {
  return outputFull_ ? static_cast<uint8_t>(STATUS_IDLE | STATUS_OUTPUT_FULL) : STATUS_IDLE;
}

void KeyboardController::pushScanCodes(std::span<const uint8_t> codes, uint64_t now) {
  // The maximum keeps the gap after the last read even when new keys arrive sooner.
  if (queue_.empty() && !outputFull_) nextDeliveryAt_ = std::max(nextDeliveryAt_, now);
  queue_.insert(queue_.end(), codes.begin(), codes.end());
}

uint64_t KeyboardController::nextEventAt() const {
  if (outputFull_ || queue_.empty()) return NEVER;
  return nextDeliveryAt_;
}

void KeyboardController::advanceTo(uint64_t now) {
  lastNow_ = now;
  if (outputFull_ || queue_.empty() || now < nextDeliveryAt_) return;
  output_ = queue_.front();
  queue_.pop_front();
  outputFull_ = true;
  irqLine_(true);
}

// The data port keeps the last byte; reading it frees the buffer, and the
// next byte follows a little later.
void KeyboardController::takeData() {
  if (!outputFull_) return;
  outputFull_ = false;
  irqLine_(false);
  static_assert(BYTE_GAP.count() == 1193);
  nextDeliveryAt_ = lastNow_ + BYTE_GAP.count();
}

void KeyboardController::writeSystemPort(uint8_t value) {
  // Bit 7 set then cleared acknowledges the byte on XT-style handlers; the
  // buffer is already free once the data port has been read.
  systemPort_ = value;
}

}  // namespace kelvarin::platform
