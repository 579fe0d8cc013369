#pragma once
// The Sound Blaster 16's ports, relative to its base port, and the DSP's
// commands and answers: the card's register interface as the card model
// implements it and the program's names of it (core/card_registers.hpp) use.
#include <array>
#include <cstdint>

namespace kelvarin::platform {

// The base ports a card can be jumpered to.
inline constexpr std::array<uint16_t, 4> SOUND_BLASTER_BASE_PORTS{0x220, 0x240, 0x260, 0x280};

namespace sb_port {
inline constexpr uint16_t MIXER_INDEX = 0x04;
inline constexpr uint16_t MIXER_DATA = 0x05;
inline constexpr uint16_t DSP_RESET = 0x06;  // 1 then 0; the answer is readable a little later
inline constexpr uint16_t DSP_READ_DATA = 0x0A;
inline constexpr uint16_t DSP_WRITE = 0x0C;        // command or parameter; read: busy in bit 7
inline constexpr uint16_t DSP_READ_STATUS = 0x0E;  // a byte waits in bit 7; acknowledges 8-bit
inline constexpr uint16_t DSP_ACK_16BIT = 0x0F;    // acknowledges the 16-bit interrupt
inline constexpr uint16_t COUNT = 0x10;            // the ports the card decodes
}  // namespace sb_port

namespace dsp {
// Bit 7 of both status ports; the other bits read as 1.
inline constexpr uint8_t STATUS_BIT = 0x80;
inline constexpr uint8_t STATUS_IDLE_BITS = 0x7F;
inline constexpr uint8_t RESET_ANSWER = 0xAA;

inline constexpr uint8_t SET_OUTPUT_RATE = 0x41;
inline constexpr uint8_t SET_INPUT_RATE = 0x42;
// 0xC0..0xCE, even: an 8-bit transfer, with these bits.
inline constexpr uint8_t TRANSFER_8BIT = 0xC0;
inline constexpr uint8_t TRANSFER_8BIT_LAST = 0xCF;
inline constexpr uint8_t TRANSFER_INPUT_BIT = 0x08;
inline constexpr uint8_t TRANSFER_AUTO_INIT_BIT = 0x04;
inline constexpr uint8_t TRANSFER_FIFO_BIT = 0x02;
// The transfer's mode byte: mono, unsigned samples.
inline constexpr uint8_t MODE_MONO_UNSIGNED = 0x00;
inline constexpr uint8_t HALT_8BIT = 0xD0;
inline constexpr uint8_t CONTINUE_8BIT = 0xD4;
inline constexpr uint8_t EXIT_AUTO_INIT_8BIT = 0xDA;
inline constexpr uint8_t GET_VERSION = 0xE1;
}  // namespace dsp

}  // namespace kelvarin::platform
