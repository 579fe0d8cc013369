/*
 * Makes input for audio tests: repeatable noise samples, a WAV file assembled field by field, and
 * files in other formats written through libsndfile.
 */
#pragma once

// Sound files made by the tests themselves.

#include <gtest/gtest.h>
#include <sndfile.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "support/scratch_directory.hpp"

namespace kelvarin::testing {

// Lowest byte first, whatever the host's byte order: 6144 (0x1800) in 4 bytes becomes 00 18 00 00.
inline void putLittleEndian(std::ofstream& out, uint32_t value, int bytes) {
  for (int i = 0; i < bytes; ++i) out.put(static_cast<char>((value >> (8 * i)) & 0xFF));
}

// 6144 Hz unsigned 8-bit mono PCM WAV, the card's format, written byte by byte.
inline void writeCardWav(const std::filesystem::path& path, const std::vector<uint8_t>& samples) {
  std::ofstream out(path, std::ios::binary);
  const auto size = static_cast<uint32_t>(samples.size());
  out.write("RIFF", 4);
  // The RIFF size leaves out its own 8-byte header: 100 samples give 136 in a file of 144 bytes.
  putLittleEndian(out, 36 + size, 4);
  out.write("WAVEfmt ", 8);
  putLittleEndian(out, 16, 4);
  putLittleEndian(out, 1, 2);  // PCM
  putLittleEndian(out, 1, 2);  // mono
  putLittleEndian(out, 6144, 4);
  // Bytes per second, equal to the sample rate because a mono 8-bit frame is one byte.
  putLittleEndian(out, 6144, 4);
  putLittleEndian(out, 1, 2);
  putLittleEndian(out, 8, 2);
  out.write("data", 4);
  putLittleEndian(out, size, 4);
  out.write(reinterpret_cast<const char*>(samples.data()), size);
}

// Any other format, through the audio-file library; frames interleaved.
inline void writeSndfile(const std::filesystem::path& path, int format, int rate, int channels,
                         const std::vector<short>& frames) {
  SF_INFO info{};
  info.samplerate = rate;
  info.channels = channels;
  info.format = format;
  SNDFILE* file = sf_open(path.c_str(), SFM_WRITE, &info);
  // A failure returns from this helper only, so the calling test carries on unless it checks for
  // it.
  ASSERT_NE(file, nullptr) << sf_strerror(nullptr);
  // Counts single samples, not frames: 100 stereo frames are 200 items.
  sf_write_short(file, frames.data(), static_cast<sf_count_t>(frames.size()));
  sf_close(file);
}

// The same seed gives the same samples on every run, so expected results can be reproduced.
inline std::vector<uint8_t> noise(size_t count, uint32_t seed) {
  std::mt19937 random(seed);
  std::vector<uint8_t> samples(count);
  for (uint8_t& sample : samples) sample = static_cast<uint8_t>(random());
  return samples;
}

}  // namespace kelvarin::testing
