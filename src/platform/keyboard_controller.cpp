/*
 * Moves queued scan codes one at a time into the output byte and raises the interrupt line for
 * each. Reading port 0x60 lowers the line and starts the gap before the next byte, so a program
 * that never reads the port gets no further keys.
 */
#include "platform/keyboard_controller.hpp"

#include <algorithm>

namespace kelvarin::platform {

KeyboardController::KeyboardController(PortBus& bus, LineCallback irqLine)
    : irqLine_(std::move(irqLine)) {
  dataPort_ = bus.map(0x60, 1, [this](uint16_t) { return readData(); }, {});
  systemPortMapping_ = bus.map(
      0x61, 1, [this](uint16_t) { return systemPort_; },
      [this](uint16_t, uint8_t v) { writeSystemPort(v); });
  statusPort_ = bus.map(
      0x64, 1, [this](uint16_t) { return static_cast<uint8_t>(outputFull_ ? 0x1D : 0x1C); }, {});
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

uint8_t KeyboardController::readData() {
  if (outputFull_) {
    outputFull_ = false;
    irqLine_(false);
    static_assert(BYTE_GAP.count() == 1193);
    // Counts from the last advanceTo, so time must be brought up to date before the port is read:
    // a read at 5000 allows the next byte at 6193.
    nextDeliveryAt_ = lastNow_ + BYTE_GAP.count();
  }
  return output_;
}

void KeyboardController::writeSystemPort(uint8_t value) {
  // Bit 7 set then cleared acknowledges the byte on XT-style handlers; the
  // buffer is already free once port 0x60 has been read.
  systemPort_ = value;
}

}  // namespace kelvarin::platform
