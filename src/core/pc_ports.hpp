#pragma once
// The PC's ports as the program drives them: the 8237 DMA controller, the
// two 8259 interrupt controllers, the keyboard controller and the VGA, and
// the interrupt vector of the keyboard. The card's own ports are in
// card_registers.hpp.
#include <cstdint>

namespace kelvarin::pc {

// 8237 DMA controller, channels 0..3.
inline constexpr uint16_t DMA_SINGLE_MASK_PORT = 0x0A;  // channel | DMA_MASK_BIT masks it
inline constexpr uint16_t DMA_MODE_PORT = 0x0B;
inline constexpr uint16_t DMA_FLIP_FLOP_PORT = 0x0C;
inline constexpr uint8_t DMA_MASK_BIT = 0x04;
// Channel n's address register is port 2n, its count register 2n + 1.
constexpr uint16_t dmaAddressPort(uint16_t channel) {
  return static_cast<uint16_t>(2 * channel);
}
constexpr uint16_t dmaCountPort(uint16_t channel) {
  return static_cast<uint16_t>(2 * channel + 1);
}
// The page register of the channels the card can use (0, 1, 3).
constexpr uint16_t dmaPagePort(uint16_t channel) {
  switch (channel) {
    case 0:
      return 0x87;
    case 1:
      return 0x83;
    default:
      return 0x82;
  }
}
// Mode bytes (ORed with the channel): single mode, address increment.
inline constexpr uint8_t DMA_WRITE_SINGLE = 0x44;     // card to memory
inline constexpr uint8_t DMA_READ_SINGLE = 0x48;      // memory to card
inline constexpr uint8_t DMA_WRITE_AUTO_INIT = 0x54;  // card to memory, round the region

// 8259 interrupt controllers.
inline constexpr uint16_t PIC_MASTER_COMMAND_PORT = 0x20;
inline constexpr uint16_t PIC_MASTER_MASK_PORT = 0x21;
inline constexpr uint16_t PIC_SLAVE_COMMAND_PORT = 0xA0;
inline constexpr uint8_t PIC_NON_SPECIFIC_EOI = 0x20;

// Keyboard controller: the scan code at the data port; a pulse of the
// acknowledge bit at the system port takes it.
inline constexpr uint8_t KEYBOARD_VECTOR = 0x09;
inline constexpr uint16_t KEYBOARD_DATA_PORT = 0x60;
inline constexpr uint16_t KEYBOARD_SYSTEM_PORT = 0x61;
inline constexpr uint8_t KEYBOARD_ACKNOWLEDGE = 0x80;

// VGA: index and data port pairs, and the input status.
inline constexpr uint16_t VGA_SEQUENCER_INDEX_PORT = 0x3C4;
inline constexpr uint16_t VGA_SEQUENCER_DATA_PORT = 0x3C5;
inline constexpr uint16_t VGA_GRAPHICS_INDEX_PORT = 0x3CE;
inline constexpr uint16_t VGA_GRAPHICS_DATA_PORT = 0x3CF;
inline constexpr uint16_t VGA_INPUT_STATUS_PORT = 0x3DA;

// One register of an index/data port pair: the index, then the value.
void writeIndexed(uint16_t indexPort, uint16_t dataPort, uint8_t index, uint8_t value);

}  // namespace kelvarin::pc
