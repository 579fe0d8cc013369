#pragma once
// The 8237A DMA controller of channels 0..3 (8-bit transfers) with the page
// registers of an AT. The 16-bit current address wraps inside its 64 KiB
// page: the chip never carries into the page register.
#include <array>
#include <cstdint>
#include <span>

#include "platform/memory.hpp"
#include "platform/port_bus.hpp"

namespace kelvarin::platform {

enum class DmaDirection : uint8_t { Verify = 0, ToMemory = 1, FromMemory = 2 };

struct DmaChannelState {
  uint16_t baseAddress = 0;
  uint16_t baseCount = 0;
  uint16_t currentAddress = 0;
  uint16_t currentCount = 0;
  uint8_t mode = 0;
  uint8_t page = 0;
  bool masked = true;
  bool terminalCount = false;  // status bit, cleared when the status is read

  DmaDirection direction() const { return static_cast<DmaDirection>((mode >> 2) & 3); }
  bool autoInitialise() const { return mode & 0x10; }
  bool decrement() const { return mode & 0x20; }
};

struct DmaProgress {
  std::size_t moved = 0;        // bytes that went through the channel
  unsigned terminalCounts = 0;  // times the count ran out during the call
};

class DmaController {
 public:
  DmaController(PortBus& bus, Memory& memory);

  // A device moves bytes through a channel. The transfer stops early when the
  // channel is masked or, without auto-initialisation, at terminal count
  // (which masks the channel, as the chip does).
  DmaProgress writeToMemory(int channel, std::span<const uint8_t> data);
  DmaProgress readFromMemory(int channel, std::span<uint8_t> data);

  const DmaChannelState& channel(int n) const { return channels_[static_cast<size_t>(n)]; }
  bool ready(int n) const { return !channels_[static_cast<size_t>(n)].masked; }

 private:
  template <typename Step>
  DmaProgress run(int channel, std::size_t count, Step step);
  uint32_t currentPhysical(const DmaChannelState& c) const {
    return (uint32_t{c.page} << 16) | c.currentAddress;
  }
  void writePort(uint16_t port, uint8_t value);
  uint8_t readPort(uint16_t port);

  Memory& memory_;
  std::array<DmaChannelState, 4> channels_{};
  bool flipFlop_ = false;  // false: next byte is the low byte
  PortMapping registers_;
  PortMapping pages_;
};

}  // namespace kelvarin::platform
