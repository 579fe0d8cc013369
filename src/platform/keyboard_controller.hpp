#pragma once
// The keyboard controller as the program sees it: scan codes (set 1) arrive
// one at a time at port 0x60 with interrupt line 1; port 0x61 bit 7 is the
// acknowledge that older keyboard handlers pulse. The host's key events are
// queued here and handed over a byte at a time, about a millisecond apart.
#include <array>
#include <cstdint>
#include <deque>
#include <functional>
#include <optional>
#include <span>

#include "platform/device.hpp"
#include "platform/port_bus.hpp"
#include "platform/port_numbers.hpp"

namespace kelvarin::platform {

// System port bit 7: set then cleared, the acknowledge of an XT-style handler.
inline constexpr uint8_t KEYBOARD_ACKNOWLEDGE = 0x80;

class KeyboardController final : public TimedDevice {
 public:
  using LineCallback = std::function<void(bool high)>;

  KeyboardController(PortBus& bus, LineCallback irqLine);

  // Power-on: nothing queued or waiting, the line low.
  void reset();

  void pushScanCodes(std::span<const uint8_t> codes, uint64_t now);
  bool idle() const { return queue_.empty() && !outputFull_; }

  uint64_t nextEventAt() const override;
  void advanceTo(uint64_t now) override;

 private:
  static constexpr MachineDuration BYTE_GAP = machineDuration(std::chrono::milliseconds(1));

  // Status bits: keyboard not inhibited, command/data, system flag; bit 0
  // set while a byte waits at the data port.
  static constexpr uint8_t STATUS_IDLE = 0x1C;
  static constexpr uint8_t STATUS_OUTPUT_FULL = 0x01;

  uint8_t data() const { return output_; }
  void takeData();
  uint8_t systemPort() const { return systemPort_; }
  void writeSystemPort(uint8_t value);
  uint8_t status() const;

  static const std::array<PortEntry<KeyboardController>, 3> PORT_MAP;  // at port 0

  LineCallback irqLine_;
  std::deque<uint8_t> queue_;
  uint8_t output_ = 0;
  bool outputFull_ = false;
  uint64_t nextDeliveryAt_ = 0;
  uint64_t lastNow_ = 0;
  uint8_t systemPort_ = 0;
  PortMapping ports_;
};

}  // namespace kelvarin::platform
