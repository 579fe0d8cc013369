#pragma once
// The 8237A DMA controller of channels 0..3 (8-bit transfers) with the page
// registers of an AT. The 16-bit current address wraps inside its 64 KiB
// page: the chip never carries into the page register.
#include <array>
#include <cstdint>
#include <span>

#include "platform/memory.hpp"
#include "platform/port_bus.hpp"
#include "platform/port_numbers.hpp"

namespace kelvarin::platform {

// Mode register: the channel number in bits 0..1 and these.
inline constexpr uint8_t DMA_MODE_TO_MEMORY = 0x04;    // a device writes memory
inline constexpr uint8_t DMA_MODE_FROM_MEMORY = 0x08;  // a device reads memory
inline constexpr uint8_t DMA_MODE_AUTO_INITIALISE = 0x10;
inline constexpr uint8_t DMA_MODE_DECREMENT = 0x20;
inline constexpr uint8_t DMA_MODE_SINGLE = 0x40;
// Single mask register: the channel number and this bit masks the channel,
// the channel number alone unmasks it.
inline constexpr uint8_t DMA_MASK_BIT = 0x04;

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
  bool autoInitialise() const { return mode & DMA_MODE_AUTO_INITIALISE; }
  bool decrement() const { return mode & DMA_MODE_DECREMENT; }
};

struct DmaProgress {
  std::size_t moved = 0;        // bytes that went through the channel
  unsigned terminalCounts = 0;  // times the count ran out during the call
};

class DmaController {
 public:
  DmaController(PortBus& bus, Memory& memory);

  // Power-on: every channel masked and cleared, the flip-flop at the low byte.
  void reset();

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

  // The address and count registers, by port: the byte that the flip-flop
  // points at (the current register when read, the base and the current
  // one when written), and the flip-flop turns.
  template <uint16_t Port>
  uint8_t channelByte() const {
    return channelByteAt(Port);
  }
  template <uint16_t Port>
  void writeChannelByte(uint8_t value) {
    writeChannelByteAt(Port, value);
  }
  uint8_t channelByteAt(uint16_t port) const;
  void writeChannelByteAt(uint16_t port, uint8_t value);
  void turnFlipFlop() { flipFlop_ = !flipFlop_; }
  // The status register: the terminal-count bits, cleared by the read.
  uint8_t status() const;
  void clearTerminalCounts();
  void writeSingleMask(uint8_t value);
  void writeMode(uint8_t value);
  void clearFlipFlop(uint8_t) { flipFlop_ = false; }
  void masterClear(uint8_t);
  void clearMasks(uint8_t);
  uint8_t masks() const;
  void writeMasks(uint8_t value);
  template <size_t Channel>
  uint8_t page() const {
    return channels_[Channel].page;
  }
  template <size_t Channel>
  void writePage(uint8_t value) {
    channels_[Channel].page = value;
  }

  using Entry = PortEntry<DmaController>;
  static const std::array<Entry, 15> REGISTER_MAP;  // at DMA_BASE_PORT
  static const std::array<Entry, 4> PAGE_MAP;       // at the page ports themselves

  Memory& memory_;
  std::array<DmaChannelState, DMA_CHANNELS> channels_{};
  bool flipFlop_ = false;  // false: next byte is the low byte
  PortMapping registers_;
  PortMapping pages_;
};

}  // namespace kelvarin::platform
