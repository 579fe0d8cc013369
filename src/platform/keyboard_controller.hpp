#pragma once
// The keyboard controller as the program sees it: scan codes (set 1) arrive
// one at a time at port 0x60 with interrupt line 1; port 0x61 bit 7 is the
// acknowledge that older keyboard handlers pulse. The host's key events are
// queued here and handed over a byte at a time, about a millisecond apart.
#include <cstdint>
#include <deque>
#include <functional>
#include <optional>
#include <span>

#include "platform/device.hpp"
#include "platform/port_bus.hpp"

namespace kelvarin::platform {

class KeyboardController final : public TimedDevice {
 public:
  using LineCallback = std::function<void(bool high)>;

  KeyboardController(PortBus& bus, LineCallback irqLine);

  void pushScanCodes(std::span<const uint8_t> codes, uint64_t now);
  bool idle() const { return queue_.empty() && !outputFull_; }

  uint64_t nextEventAt() const override;
  void advanceTo(uint64_t now) override;

 private:
  static constexpr MachineDuration BYTE_GAP = machineDuration(std::chrono::milliseconds(1));

  uint8_t readData();
  void writeSystemPort(uint8_t value);

  LineCallback irqLine_;
  std::deque<uint8_t> queue_;
  uint8_t output_ = 0;
  bool outputFull_ = false;
  uint64_t nextDeliveryAt_ = 0;
  uint64_t lastNow_ = 0;
  uint8_t systemPort_ = 0;
  PortMapping dataPort_;
  PortMapping systemPortMapping_;
  PortMapping statusPort_;
};

}  // namespace kelvarin::platform
