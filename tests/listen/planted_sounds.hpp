#pragma once
// A recording of noise with planted copies of patterns, and the files the listener's
// tests give it.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "base/constants.hpp"
#include "listen_process.hpp"
#include "support/scratch_directory.hpp"
#include "support/sound_files.hpp"

namespace kelvarin::testing {

// Eight blocks and a little more: pattern a from the start of block 2, b from 7,000
// samples into block 4 (found by block 5), c nowhere.
class PlantedSounds : public ::testing::Test {
 protected:
  static constexpr size_t BLOCK = PATTERN_SAMPLES;
  static constexpr size_t A_START = 2 * BLOCK;
  static constexpr size_t B_START = 4 * BLOCK + 7000;

  void SetUp() override {
    patternA = noise(BLOCK, 10);
    patternB = noise(BLOCK, 20);
    patternC = noise(BLOCK, 30);
    recording = noise(8 * BLOCK + 1000, 40);
    std::copy(patternA.begin(), patternA.end(), recording.begin() + A_START);
    std::copy(patternB.begin(), patternB.end(), recording.begin() + B_START);
    writeCardWav(dir / "a.wav", patternA);
    writeCardWav(dir / "b.wav", patternB);
    writeCardWav(dir / "c.wav", patternC);
    writeCardWav(dir / "recording.wav", recording);
  }

  std::string path(const std::string& name) const { return (dir / name).string(); }

  // The listener with the three patterns and these arguments.
  std::vector<std::string> listen(std::vector<std::string> arguments) const {
    std::vector<std::string> argv{listenTool(), path("a.wav"), path("b.wav"), path("c.wav")};
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    return argv;
  }

  ScratchDirectory dir;
  std::vector<uint8_t> patternA, patternB, patternC, recording;
};

// The recording at another rate and in two channels, each sample held for its time.
inline std::vector<short> heldStereo(const std::vector<uint8_t>& samples, int rateHz) {
  std::vector<short> frames;
  const uint64_t total = samples.size() * static_cast<uint64_t>(rateHz) / SAMPLE_RATE;
  for (uint64_t i = 0; i < total; ++i) {
    const auto value =
        static_cast<short>((samples[i * SAMPLE_RATE / static_cast<uint64_t>(rateHz)] - 128) * 256);
    frames.push_back(value);
    frames.push_back(value);
  }
  return frames;
}

// Every line of the run until it ends by itself.
inline std::vector<std::string> allLines(
    ListenProcess& process, std::chrono::milliseconds timeout = std::chrono::seconds(20)) {
  std::vector<std::string> lines;
  while (std::optional<std::string> line = process.nextLine(timeout)) lines.push_back(*line);
  return lines;
}

}  // namespace kelvarin::testing
