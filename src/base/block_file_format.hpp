#pragma once

// The one WAV form of a 3-second block that the program writes (its pattern files and
// check files) and the tools read and write: a constant 44-byte header, then the
// 18,432 unsigned 8-bit mono samples at 6144 Hz.

#include <array>
#include <cstdint>

#include "base/constants.hpp"

namespace kelvarin {

inline constexpr uint16_t WAV_HEADER_SIZE = 44;
inline constexpr uint32_t BLOCK_FILE_BYTES = WAV_HEADER_SIZE + PATTERN_SAMPLES;  // 18,476

// RIFF size 18,468; PCM, mono, 6144 Hz, 6144 bytes/s, alignment 1, 8 bits; data 18,432.
inline constexpr std::array<uint8_t, WAV_HEADER_SIZE> WAV_HEADER_TEMPLATE{
    'R',  'I',  'F',  'F',  0x24, 0x48, 0x00, 0x00, 'W',  'A',  'V',  'E',  'f',  'm',  't',
    ' ',  0x10, 0x00, 0x00, 0x00, 0x01, 0x00, 0x01, 0x00, 0x00, 0x18, 0x00, 0x00, 0x00, 0x18,
    0x00, 0x00, 0x01, 0x00, 0x08, 0x00, 'd',  'a',  't',  'a',  0x00, 0x48, 0x00, 0x00};

static_assert(BLOCK_FILE_BYTES == 18476);
static_assert(WAV_HEADER_TEMPLATE[4] + 256 * WAV_HEADER_TEMPLATE[5] == BLOCK_FILE_BYTES - 8);
static_assert(WAV_HEADER_TEMPLATE[40] + 256 * WAV_HEADER_TEMPLATE[41] == PATTERN_SAMPLES);
static_assert(WAV_HEADER_TEMPLATE[24] + 256 * WAV_HEADER_TEMPLATE[25] == SAMPLE_RATE);

}  // namespace kelvarin
