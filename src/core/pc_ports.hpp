#pragma once
// The PC's ports as the program drives them: the 8237 DMA controller, the
// two 8259 interrupt controllers, the keyboard controller and the VGA, and
// the interrupt vector of the keyboard. The numbers are the PC's own, as
// the platform names them; here they get the names the program's code
// reads best with. The card's own ports are in card_registers.hpp.
#include <cstdint>

#include "platform/dma_controller.hpp"
#include "platform/interrupt_controller.hpp"
#include "platform/keyboard_controller.hpp"
#include "platform/machine.hpp"
#include "platform/port_numbers.hpp"

namespace kelvarin::pc {

// 8237 DMA controller, channels 0..3.
using platform::DMA_FLIP_FLOP_PORT;
using platform::DMA_MASK_BIT;  // channel | DMA_MASK_BIT masks it
using platform::DMA_MODE_PORT;
using platform::DMA_SINGLE_MASK_PORT;
using platform::dmaAddressPort;
using platform::dmaCountPort;
// The page register of a channel the card can use (0, 1, 3).
constexpr uint16_t dmaPagePort(uint16_t channel) {
  return platform::DMA_PAGE_PORTS[channel % platform::DMA_CHANNELS];
}
// Mode bytes (ORed with the channel): single mode, address increment.
inline constexpr uint8_t DMA_WRITE_SINGLE =  // card to memory
    platform::DMA_MODE_SINGLE | platform::DMA_MODE_TO_MEMORY;
inline constexpr uint8_t DMA_READ_SINGLE =  // memory to card
    platform::DMA_MODE_SINGLE | platform::DMA_MODE_FROM_MEMORY;
inline constexpr uint8_t DMA_WRITE_AUTO_INIT =  // card to memory, round the region
    DMA_WRITE_SINGLE | platform::DMA_MODE_AUTO_INITIALISE;

// 8259 interrupt controllers.
inline constexpr uint16_t PIC_MASTER_COMMAND_PORT =
    platform::PIC_MASTER_PORT + platform::PIC_COMMAND_OFFSET;
inline constexpr uint16_t PIC_MASTER_MASK_PORT =
    platform::PIC_MASTER_PORT + platform::PIC_DATA_OFFSET;
inline constexpr uint16_t PIC_SLAVE_COMMAND_PORT =
    platform::PIC_SLAVE_PORT + platform::PIC_COMMAND_OFFSET;
using platform::PIC_NON_SPECIFIC_EOI;

// Keyboard controller: the scan code at the data port; a pulse of the
// acknowledge bit at the system port takes it.
inline constexpr uint8_t KEYBOARD_VECTOR = platform::Machine::KEYBOARD_VECTOR;
using platform::KEYBOARD_ACKNOWLEDGE;
using platform::KEYBOARD_DATA_PORT;
using platform::KEYBOARD_SYSTEM_PORT;

// VGA: index and data port pairs, and the input status.
inline constexpr uint16_t VGA_SEQUENCER_INDEX_PORT = platform::VGA_SEQUENCER_PORT;
inline constexpr uint16_t VGA_SEQUENCER_DATA_PORT =
    platform::VGA_SEQUENCER_PORT + platform::INDEXED_DATA_OFFSET;
inline constexpr uint16_t VGA_GRAPHICS_INDEX_PORT = platform::VGA_GRAPHICS_PORT;
inline constexpr uint16_t VGA_GRAPHICS_DATA_PORT =
    platform::VGA_GRAPHICS_PORT + platform::INDEXED_DATA_OFFSET;
using platform::VGA_INPUT_STATUS_PORT;

// One register of an index/data port pair: the index, then the value.
void writeIndexed(uint16_t indexPort, uint16_t dataPort, uint8_t index, uint8_t value);

}  // namespace kelvarin::pc
