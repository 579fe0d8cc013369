#pragma once

// Sounds for the detection tests: noise of a fixed seed, and patterns made of it.

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "detect/patterns.hpp"

namespace kelvarin::detect {

inline std::vector<uint8_t> noise(size_t count, uint32_t seed) {
  std::mt19937 random(seed);
  std::vector<uint8_t> samples(count);
  for (uint8_t& sample : samples) sample = static_cast<uint8_t>(random());
  return samples;
}

inline DetectorPattern patternOf(const std::vector<uint8_t>& samples, std::string name,
                                 uint16_t threshold = DEFAULT_THRESHOLD) {
  const PreparedPattern prepared =
      preparePattern(std::span<const uint8_t, PATTERN_SAMPLES>(samples.data(), PATTERN_SAMPLES));
  EXPECT_TRUE(prepared.accepted());
  return {std::move(name), prepared.bits, threshold};
}

}  // namespace kelvarin::detect
