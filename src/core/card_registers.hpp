#pragma once
// The card's ports, relative to CardConfig::basePort, and the DSP commands and
// mixer registers the program uses.
#include <cstdint>

namespace kelvarin::card {

// Ports from the base port.
inline constexpr uint16_t MIXER_INDEX_PORT = 0x04;
inline constexpr uint16_t MIXER_DATA_PORT = 0x05;
inline constexpr uint16_t DSP_RESET_PORT = 0x06;
inline constexpr uint16_t DSP_READ_DATA_PORT = 0x0A;
inline constexpr uint16_t DSP_WRITE_PORT = 0x0C;        // read: bit 7 set while busy
inline constexpr uint16_t DSP_READ_STATUS_PORT = 0x0E;  // bit 7 set: data waits; acknowledges
inline constexpr uint8_t DSP_STATUS_BIT = 0x80;

inline constexpr uint8_t DSP_RESET_ANSWER = 0xAA;

// DSP commands.
inline constexpr uint8_t DSP_SET_OUTPUT_RATE = 0x41;
inline constexpr uint8_t DSP_SET_INPUT_RATE = 0x42;
inline constexpr uint8_t DSP_OUTPUT_SINGLE = 0xC0;    // 8-bit, single-cycle, FIFO off
inline constexpr uint8_t DSP_INPUT_SINGLE = 0xC8;     // 8-bit, single-cycle, FIFO off
inline constexpr uint8_t DSP_INPUT_AUTO_INIT = 0xCE;  // 8-bit, auto-initialising, FIFO on
inline constexpr uint8_t DSP_MODE_MONO_UNSIGNED = 0x00;
inline constexpr uint8_t DSP_HALT_8BIT = 0xD0;
inline constexpr uint8_t DSP_EXIT_AUTO_INIT_8BIT = 0xDA;
inline constexpr uint8_t DSP_GET_VERSION = 0xE1;

// Mixer registers.
inline constexpr uint8_t MIXER_RESET = 0x00;
inline constexpr uint8_t MIXER_CD_LEFT = 0x36;
inline constexpr uint8_t MIXER_CD_RIGHT = 0x37;
inline constexpr uint8_t MIXER_LINE_LEFT = 0x38;
inline constexpr uint8_t MIXER_LINE_RIGHT = 0x39;
inline constexpr uint8_t MIXER_MIC = 0x3A;
inline constexpr uint8_t MIXER_OUTPUT_SWITCHES = 0x3C;
inline constexpr uint8_t MIXER_INPUT_LEFT_SWITCHES = 0x3D;
inline constexpr uint8_t MIXER_INPUT_RIGHT_SWITCHES = 0x3E;
inline constexpr uint8_t MIXER_INPUT_GAIN_LEFT = 0x3F;
inline constexpr uint8_t MIXER_INPUT_GAIN_RIGHT = 0x40;
inline constexpr uint8_t MIXER_OUTPUT_GAIN_LEFT = 0x41;
inline constexpr uint8_t MIXER_OUTPUT_GAIN_RIGHT = 0x42;
inline constexpr uint8_t MIXER_MIC_AGC = 0x43;
// The input switches (registers 0x3C..0x3E) of each input: both channels
// of Line-In and of the CD, the one of the microphone.
inline constexpr uint8_t MIXER_SWITCHES_LINE_IN = 0x18;
inline constexpr uint8_t MIXER_SWITCHES_CD = 0x06;
inline constexpr uint8_t MIXER_SWITCHES_MIC = 0x01;
// The input levels are 5 bits, in bits 7..3 of their registers.
inline constexpr uint8_t MIXER_LEVEL_MAX = 31;
inline constexpr uint8_t MIXER_LEVEL_SHIFT = 3;
inline constexpr uint8_t MIXER_GAIN_LARGEST = 0xC0;
// The registers the program saves at start-up and gives back at exit.
inline constexpr uint8_t MIXER_SNAPSHOT_FIRST = 0x04;
inline constexpr uint8_t MIXER_SNAPSHOT_LAST = 0x46;
inline constexpr uint8_t MIXER_INTERRUPT_SETUP = 0x80;
inline constexpr uint8_t MIXER_DMA_SETUP = 0x81;

}  // namespace kelvarin::card
