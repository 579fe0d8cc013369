#pragma once
// The fixed I/O ports of the AT's devices, where their port maps are
// installed; the program's names of the ports (core/pc_ports.hpp) are these.
// The sound card's ports follow from its base port (sound_blaster_ports.hpp).
#include <array>
#include <cstdint>

namespace kelvarin::platform {

// 8237 DMA controller, channels 0..3: channel n's address register is port
// 2n, its count register 2n + 1 (each written low byte first through the
// flip-flop), then the control registers.
inline constexpr uint16_t DMA_BASE_PORT = 0x00;
inline constexpr uint16_t DMA_STATUS_PORT = 0x08;  // read: status; write: command
inline constexpr uint16_t DMA_REQUEST_PORT = 0x09;
inline constexpr uint16_t DMA_SINGLE_MASK_PORT = 0x0A;
inline constexpr uint16_t DMA_MODE_PORT = 0x0B;
inline constexpr uint16_t DMA_FLIP_FLOP_PORT = 0x0C;
inline constexpr uint16_t DMA_MASTER_CLEAR_PORT = 0x0D;
inline constexpr uint16_t DMA_CLEAR_MASKS_PORT = 0x0E;
inline constexpr uint16_t DMA_ALL_MASKS_PORT = 0x0F;
inline constexpr uint16_t DMA_CHANNELS = 4;
constexpr uint16_t dmaAddressPort(uint16_t channel) {
  return static_cast<uint16_t>(DMA_BASE_PORT + 2 * channel);
}
constexpr uint16_t dmaCountPort(uint16_t channel) {
  return static_cast<uint16_t>(DMA_BASE_PORT + 2 * channel + 1);
}
// The AT's page registers of channels 0..3: the bits 16..23 of the address.
inline constexpr std::array<uint16_t, DMA_CHANNELS> DMA_PAGE_PORTS{0x87, 0x83, 0x81, 0x82};

// 8259 interrupt controllers: the command port, the data (mask) port behind it.
inline constexpr uint16_t PIC_MASTER_PORT = 0x20;
inline constexpr uint16_t PIC_SLAVE_PORT = 0xA0;
inline constexpr uint16_t PIC_COMMAND_OFFSET = 0;
inline constexpr uint16_t PIC_DATA_OFFSET = 1;

// Keyboard controller: data, system control port B, status.
inline constexpr uint16_t KEYBOARD_DATA_PORT = 0x60;
inline constexpr uint16_t KEYBOARD_SYSTEM_PORT = 0x61;
inline constexpr uint16_t KEYBOARD_STATUS_PORT = 0x64;

// VGA: index/data pairs (indexed_ports.hpp: the data port follows the index
// port), and input status 1 (read only).
inline constexpr uint16_t INDEXED_DATA_OFFSET = 1;
inline constexpr uint16_t VGA_SEQUENCER_PORT = 0x3C4;
inline constexpr uint16_t VGA_GRAPHICS_PORT = 0x3CE;
inline constexpr uint16_t VGA_INPUT_STATUS_PORT = 0x3DA;

}  // namespace kelvarin::platform
