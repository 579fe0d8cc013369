/*
 * Lets a program set up DMA channels through I/O ports and lets devices move bytes through them.
 * Port writes fill the channel states, and the two transfer methods then use these through run(),
 * which steps the address, counts down and stops or reloads. A channel starts out masked, so
 * nothing moves until the program unmasks it.
 */
#include "platform/dma_controller.hpp"

namespace kelvarin::platform {

namespace {
// Page register ports of channels 0..3.
constexpr std::array<uint16_t, 4> PAGE_PORTS{0x87, 0x83, 0x81, 0x82};
}  // namespace

DmaController::DmaController(PortBus& bus, Memory& memory) : memory_(memory) {
  registers_ = bus.map(
      0x00, 0x10, [this](uint16_t p) { return readPort(p); },
      [this](uint16_t p, uint8_t v) { writePort(p, v); });
  // 0x81..0x87 holds the four page registers; the other ports of the range
  // are scratch registers on an AT and simply keep what was written.
  pages_ = bus.map(
      0x81, 7,
      [this](uint16_t p) -> uint8_t {
        for (size_t c = 0; c < 4; ++c)
          if (PAGE_PORTS[c] == p) return channels_[c].page;
        return 0xFF;
      },
      [this](uint16_t p, uint8_t v) {
        for (size_t c = 0; c < 4; ++c)
          if (PAGE_PORTS[c] == p) channels_[c].page = v;
      });
}

void DmaController::writePort(uint16_t port, uint8_t value) {
  if (port < 8) {
    // Two ports belong to each channel, address first and count second: port 5 is the count of
    // channel 2.
    auto& c = channels_[port >> 1];
    const bool isCount = port & 1;
    uint16_t& base = isCount ? c.baseCount : c.baseAddress;
    uint16_t& current = isCount ? c.currentCount : c.currentAddress;
    // The low byte goes first, so 0x01FF is written as 0xFF, then 0x01. One flip-flop serves all
    // channels, for reads as well as writes, so an odd number of accesses swaps the halves of the
    // next register; port 0x0C resets it.
    if (!flipFlop_)
      base = static_cast<uint16_t>((base & 0xFF00) | value);
    else
      base = static_cast<uint16_t>((base & 0x00FF) | (value << 8));
    current = base;  // writing a base register also loads the current one
    flipFlop_ = !flipFlop_;
    return;
  }
  switch (port) {
    case 0x08:  // command register: the PC's settings are fixed
      break;
    case 0x09:  // software request: not used
      break;
    case 0x0A:
      channels_[value & 3].masked = value & 4;
      break;
    case 0x0B:
      // The whole byte is kept and decoded on use: 0x58 selects channel 0, reading from memory,
      // with auto-initialisation.
      channels_[value & 3].mode = value;
      break;
    case 0x0C:
      flipFlop_ = false;
      break;
    case 0x0D:  // master clear
      for (auto& c : channels_) c.masked = true;
      flipFlop_ = false;
      break;
    case 0x0E:
      for (auto& c : channels_) c.masked = false;
      break;
    case 0x0F:
      for (size_t i = 0; i < 4; ++i) channels_[i].masked = value & (1u << i);
      break;
    default:
      break;
  }
}

uint8_t DmaController::readPort(uint16_t port) {
  if (port < 8) {
    auto& c = channels_[port >> 1];
    const uint16_t v = (port & 1) ? c.currentCount : c.currentAddress;
    const uint8_t byte = flipFlop_ ? static_cast<uint8_t>(v >> 8) : static_cast<uint8_t>(v);
    flipFlop_ = !flipFlop_;
    return byte;
  }
  if (port == 0x08) {  // status: terminal-count bits, cleared by the read
    uint8_t status = 0;
    for (size_t i = 0; i < 4; ++i)
      if (channels_[i].terminalCount) status |= static_cast<uint8_t>(1u << i);
    // Cleared only after the status has been gathered, so each terminal count is reported by one
    // read.
    for (auto& c : channels_) c.terminalCount = false;
    return status;
  }
  if (port == 0x0F) {
    uint8_t mask = 0;
    for (size_t i = 0; i < 4; ++i)
      if (channels_[i].masked) mask |= static_cast<uint8_t>(1u << i);
    return mask;
  }
  return 0xFF;
}

template <typename Step>
DmaProgress DmaController::run(int channel, std::size_t count, Step step) {
  DmaProgress progress;
  auto& c = channels_[static_cast<size_t>(channel & 3)];
  while (progress.moved < count && !c.masked) {
    step(c, progress.moved);
    ++progress.moved;
    c.currentAddress = static_cast<uint16_t>(c.currentAddress + (c.decrement() ? -1 : 1));
    // The test sees the count before the decrement, so a count of 3 moves four bytes. With
    // auto-initialisation, ten bytes then give two terminal counts and leave the count at 1.
    if (c.currentCount-- == 0) {  // the count runs from length-1 down past zero
      ++progress.terminalCounts;
      c.terminalCount = true;
      if (c.autoInitialise()) {
        c.currentAddress = c.baseAddress;
        c.currentCount = c.baseCount;
      } else {
        c.masked = true;
      }
    }
  }
  return progress;
}

// In another direction the bytes are dropped, yet address and count still advance.
DmaProgress DmaController::writeToMemory(int channel, std::span<const uint8_t> data) {
  return run(channel, data.size(), [&](DmaChannelState& c, std::size_t i) {
    if (c.direction() == DmaDirection::ToMemory) memory_.write8(currentPhysical(c), data[i]);
  });
}

// In another direction the buffer receives 0x80 instead of memory. Bytes from `moved` onward are
// left untouched, so the caller must check it.
DmaProgress DmaController::readFromMemory(int channel, std::span<uint8_t> data) {
  return run(channel, data.size(), [&](DmaChannelState& c, std::size_t i) {
    data[i] = c.direction() == DmaDirection::FromMemory ? memory_.read8(currentPhysical(c)) : 0x80;
  });
}

}  // namespace kelvarin::platform
