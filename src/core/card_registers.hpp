#pragma once
// The card's ports, relative to CardConfig::basePort, and the DSP commands and
// mixer registers the program uses: the card's own numbers, as the platform
// names them, under the names the program's code reads best with.
#include <cstdint>

#include "platform/sound_blaster_mixer.hpp"
#include "platform/sound_blaster_ports.hpp"

namespace kelvarin::card {

// Ports from the base port.
inline constexpr uint16_t MIXER_INDEX_PORT = platform::sb_port::MIXER_INDEX;
inline constexpr uint16_t MIXER_DATA_PORT = platform::sb_port::MIXER_DATA;
inline constexpr uint16_t DSP_RESET_PORT = platform::sb_port::DSP_RESET;
inline constexpr uint16_t DSP_READ_DATA_PORT = platform::sb_port::DSP_READ_DATA;
inline constexpr uint16_t DSP_WRITE_PORT =
    platform::sb_port::DSP_WRITE;  // read: bit 7 set while busy
inline constexpr uint16_t DSP_READ_STATUS_PORT =
    platform::sb_port::DSP_READ_STATUS;  // bit 7 set: data waits; acknowledges
inline constexpr uint8_t DSP_STATUS_BIT = platform::dsp::STATUS_BIT;

inline constexpr uint8_t DSP_RESET_ANSWER = platform::dsp::RESET_ANSWER;

// DSP commands.
inline constexpr uint8_t DSP_SET_OUTPUT_RATE = platform::dsp::SET_OUTPUT_RATE;
inline constexpr uint8_t DSP_SET_INPUT_RATE = platform::dsp::SET_INPUT_RATE;
// 8-bit, single-cycle, FIFO off: output, input; auto-initialising input, FIFO on.
inline constexpr uint8_t DSP_OUTPUT_SINGLE = platform::dsp::TRANSFER_8BIT;
inline constexpr uint8_t DSP_INPUT_SINGLE =
    platform::dsp::TRANSFER_8BIT | platform::dsp::TRANSFER_INPUT_BIT;
inline constexpr uint8_t DSP_INPUT_AUTO_INIT =
    DSP_INPUT_SINGLE | platform::dsp::TRANSFER_AUTO_INIT_BIT | platform::dsp::TRANSFER_FIFO_BIT;
inline constexpr uint8_t DSP_MODE_MONO_UNSIGNED = platform::dsp::MODE_MONO_UNSIGNED;
inline constexpr uint8_t DSP_HALT_8BIT = platform::dsp::HALT_8BIT;
inline constexpr uint8_t DSP_EXIT_AUTO_INIT_8BIT = platform::dsp::EXIT_AUTO_INIT_8BIT;
inline constexpr uint8_t DSP_GET_VERSION = platform::dsp::GET_VERSION;

// Mixer registers.
inline constexpr uint8_t MIXER_RESET = platform::mixer::RESET;
inline constexpr uint8_t MIXER_CD_LEFT = platform::mixer::CD_LEFT;
inline constexpr uint8_t MIXER_CD_RIGHT = platform::mixer::CD_RIGHT;
inline constexpr uint8_t MIXER_LINE_LEFT = platform::mixer::LINE_LEFT;
inline constexpr uint8_t MIXER_LINE_RIGHT = platform::mixer::LINE_RIGHT;
inline constexpr uint8_t MIXER_MIC = platform::mixer::MIC;
inline constexpr uint8_t MIXER_OUTPUT_SWITCHES = platform::mixer::OUTPUT_SWITCHES;
inline constexpr uint8_t MIXER_INPUT_LEFT_SWITCHES = platform::mixer::INPUT_LEFT_SWITCHES;
inline constexpr uint8_t MIXER_INPUT_RIGHT_SWITCHES = platform::mixer::INPUT_RIGHT_SWITCHES;
inline constexpr uint8_t MIXER_INPUT_GAIN_LEFT = platform::mixer::INPUT_GAIN_LEFT;
inline constexpr uint8_t MIXER_INPUT_GAIN_RIGHT = platform::mixer::INPUT_GAIN_RIGHT;
inline constexpr uint8_t MIXER_OUTPUT_GAIN_LEFT = platform::mixer::OUTPUT_GAIN_LEFT;
inline constexpr uint8_t MIXER_OUTPUT_GAIN_RIGHT = platform::mixer::OUTPUT_GAIN_RIGHT;
inline constexpr uint8_t MIXER_MIC_AGC = platform::mixer::MIC_AGC;
// The input switches (registers 0x3C..0x3E) of each input: both channels
// of Line-In and of the CD, the one of the microphone.
inline constexpr uint8_t MIXER_SWITCHES_LINE_IN =
    platform::mixer::SWITCH_LINE_LEFT | platform::mixer::SWITCH_LINE_RIGHT;
inline constexpr uint8_t MIXER_SWITCHES_CD =
    platform::mixer::SWITCH_CD_LEFT | platform::mixer::SWITCH_CD_RIGHT;
inline constexpr uint8_t MIXER_SWITCHES_MIC = platform::mixer::SWITCH_MIC;
// The input levels are 5 bits, in bits 7..3 of their registers.
inline constexpr uint8_t MIXER_LEVEL_MAX = platform::mixer::LEVEL_MAX;
inline constexpr uint8_t MIXER_LEVEL_SHIFT = platform::mixer::LEVEL_SHIFT;
inline constexpr uint8_t MIXER_GAIN_LARGEST = platform::mixer::GAIN_LARGEST;
// The registers the program saves at start-up and gives back at exit: the
// voice level up to the left bass.
inline constexpr uint8_t MIXER_SNAPSHOT_FIRST = platform::mixer::VOICE_PRO;
inline constexpr uint8_t MIXER_SNAPSHOT_LAST = platform::mixer::BASS_LEFT;
inline constexpr uint8_t MIXER_INTERRUPT_SETUP = platform::mixer::INTERRUPT_SETUP;
inline constexpr uint8_t MIXER_DMA_SETUP = platform::mixer::DMA_SETUP;

}  // namespace kelvarin::card
