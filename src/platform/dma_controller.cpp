/*
 * Keeps the register state of four DMA channels, lets the program set it through port handlers,
 * and moves bytes between a device's buffer and memory under that state. The two tables tie ports
 * to handlers, which the constructor installs on the bus. Address and count ports pass 16-bit
 * values one byte at a time, and one flip-flop shared by all channels picks the half, so a program
 * clears it before loading a register. Devices then call writeToMemory or readFromMemory, which
 * share the loop in run.
 */
#include "platform/dma_controller.hpp"

namespace kelvarin::platform {

// The command and request registers are not modelled: a PC's settings are
// fixed and nothing requests a transfer by software.
const std::array<DmaController::Entry, 15> DmaController::REGISTER_MAP{{
    {dmaAddressPort(0), &DmaController::channelByte<0>, &DmaController::turnFlipFlop,
     &DmaController::writeChannelByte<0>},
    {dmaCountPort(0), &DmaController::channelByte<1>, &DmaController::turnFlipFlop,
     &DmaController::writeChannelByte<1>},
    {dmaAddressPort(1), &DmaController::channelByte<2>, &DmaController::turnFlipFlop,
     &DmaController::writeChannelByte<2>},
    {dmaCountPort(1), &DmaController::channelByte<3>, &DmaController::turnFlipFlop,
     &DmaController::writeChannelByte<3>},
    {dmaAddressPort(2), &DmaController::channelByte<4>, &DmaController::turnFlipFlop,
     &DmaController::writeChannelByte<4>},
    {dmaCountPort(2), &DmaController::channelByte<5>, &DmaController::turnFlipFlop,
     &DmaController::writeChannelByte<5>},
    {dmaAddressPort(3), &DmaController::channelByte<6>, &DmaController::turnFlipFlop,
     &DmaController::writeChannelByte<6>},
    {dmaCountPort(3), &DmaController::channelByte<7>, &DmaController::turnFlipFlop,
     &DmaController::writeChannelByte<7>},
    {DMA_STATUS_PORT, &DmaController::status, &DmaController::clearTerminalCounts, nullptr},
    {DMA_SINGLE_MASK_PORT, nullptr, nullptr, &DmaController::writeSingleMask},
    {DMA_MODE_PORT, nullptr, nullptr, &DmaController::writeMode},
    {DMA_FLIP_FLOP_PORT, nullptr, nullptr, &DmaController::clearFlipFlop},
    {DMA_MASTER_CLEAR_PORT, nullptr, nullptr, &DmaController::masterClear},
    {DMA_CLEAR_MASKS_PORT, nullptr, nullptr, &DmaController::clearMasks},
    {DMA_ALL_MASKS_PORT, &DmaController::masks, nullptr, &DmaController::writeMasks},
}};

// The other ports of 0x81..0x8F are scratch registers on an AT, which
// nothing here uses: they read as unmapped ports do.
const std::array<DmaController::Entry, 4> DmaController::PAGE_MAP{{
    {DMA_PAGE_PORTS[0], &DmaController::page<0>, nullptr, &DmaController::writePage<0>},
    {DMA_PAGE_PORTS[1], &DmaController::page<1>, nullptr, &DmaController::writePage<1>},
    {DMA_PAGE_PORTS[2], &DmaController::page<2>, nullptr, &DmaController::writePage<2>},
    {DMA_PAGE_PORTS[3], &DmaController::page<3>, nullptr, &DmaController::writePage<3>},
}};

DmaController::DmaController(PortBus& bus, Memory& memory) : memory_(memory) {
  reset();
  registers_ = bus.install(DMA_BASE_PORT, *this, REGISTER_MAP);
  // Base 0, because the entries of this table hold whole port numbers rather than offsets.
  pages_ = bus.install(0, *this, PAGE_MAP);
}

void DmaController::reset() {
  channels_ = {};
  flipFlop_ = false;
}

// Bit 0 of the port offset picks count over address and the bits above it the channel: port 5 is
// the count of channel 2. A current count of 0x01FF reads as 0xFF, then as 0x01 once the flip-flop
// has turned.
uint8_t DmaController::channelByteAt(uint16_t port) const {
  const DmaChannelState& c = channels_[port >> 1];
  const uint16_t v = (port & 1) ? c.currentCount : c.currentAddress;
  return flipFlop_ ? static_cast<uint8_t>(v >> 8) : static_cast<uint8_t>(v);
}

void DmaController::writeChannelByteAt(uint16_t port, uint8_t value) {
  DmaChannelState& c = channels_[port >> 1];
  const bool isCount = port & 1;
  uint16_t& base = isCount ? c.baseCount : c.baseAddress;
  uint16_t& current = isCount ? c.currentCount : c.currentAddress;
  if (!flipFlop_)
    base = static_cast<uint16_t>((base & 0xFF00) | value);
  else
    base = static_cast<uint16_t>((base & 0x00FF) | (value << 8));
  // This happens after each half, so between the two writes the current register holds the new low
  // byte with the base's old high byte: 0x78 then 0x56 over 0x1234 gives 0x1278, then 0x5678.
  current = base;  // writing a base register also loads the current one
  turnFlipFlop();
}

uint8_t DmaController::status() const {
  uint8_t status = 0;
  for (size_t i = 0; i < DMA_CHANNELS; ++i)
    if (channels_[i].terminalCount) status |= static_cast<uint8_t>(1u << i);
  return status;
}

void DmaController::clearTerminalCounts() {
  for (auto& c : channels_) c.terminalCount = false;
}

void DmaController::writeSingleMask(uint8_t value) {
  channels_[value & 3].masked = value & DMA_MASK_BIT;
}

// The whole byte is kept and decoded on use: 0x59 gives channel 1 auto-initialisation and
// direction FromMemory.
void DmaController::writeMode(uint8_t value) {
  channels_[value & 3].mode = value;
}

// The value written is ignored. Addresses, counts, modes and pages keep what they held.
void DmaController::masterClear(uint8_t) {
  for (auto& c : channels_) c.masked = true;
  flipFlop_ = false;
}

void DmaController::clearMasks(uint8_t) {
  for (auto& c : channels_) c.masked = false;
}

uint8_t DmaController::masks() const {
  uint8_t mask = 0;
  for (size_t i = 0; i < DMA_CHANNELS; ++i)
    if (channels_[i].masked) mask |= static_cast<uint8_t>(1u << i);
  return mask;
}

void DmaController::writeMasks(uint8_t value) {
  for (size_t i = 0; i < DMA_CHANNELS; ++i) channels_[i].masked = value & (1u << i);
}

// The step sees the channel before address and count move on, together with the index of the byte
// in the caller's buffer. A channel masked at the start moves nothing.
template <typename Step>
DmaProgress DmaController::run(int channel, std::size_t count, Step step) {
  DmaProgress progress;
  auto& c = channels_[static_cast<size_t>(channel & 3)];
  while (progress.moved < count && !c.masked) {
    step(c, progress.moved);
    ++progress.moved;
    c.currentAddress = static_cast<uint16_t>(c.currentAddress + (c.decrement() ? -1 : 1));
    if (c.currentCount-- == 0) {  // the count runs from length-1 down past zero
      ++progress.terminalCounts;
      c.terminalCount = true;
      if (c.autoInitialise()) {
        // The loop goes on after the reload, so one call can pass several terminal counts: with a
        // base count of 3, ten bytes give two and leave the current count at 1.
        c.currentAddress = c.baseAddress;
        c.currentCount = c.baseCount;
      } else {
        c.masked = true;
      }
    }
  }
  return progress;
}

// In any other direction the bytes are still counted and the address advances, but memory stays as
// it was.
DmaProgress DmaController::writeToMemory(int channel, std::span<const uint8_t> data) {
  return run(channel, data.size(), [&](DmaChannelState& c, std::size_t i) {
    if (c.direction() == DmaDirection::ToMemory) memory_.write8(currentPhysical(c), data[i]);
  });
}

// Only the first `moved` bytes of the buffer are filled; the rest is left untouched when the
// channel stops early.
DmaProgress DmaController::readFromMemory(int channel, std::span<uint8_t> data) {
  return run(channel, data.size(), [&](DmaChannelState& c, std::size_t i) {
    data[i] = c.direction() == DmaDirection::FromMemory ? memory_.read8(currentPhysical(c)) : 0x80;
  });
}

}  // namespace kelvarin::platform
