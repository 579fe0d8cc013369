#pragma once
// The built-in greeting that the start-up plays until a key is pressed:
// 6 seconds of unsigned 8-bit mono samples at 6144 Hz, made by
// scripts/make-assets.sh and built in from assets/voice_clip.u8.
#include <array>
#include <cstdint>
#include <span>

#include "base/constants.hpp"

namespace kelvarin {

inline constexpr size_t VOICE_CLIP_SAMPLES = 2 * PATTERN_SAMPLES;

extern const std::array<uint8_t, VOICE_CLIP_SAMPLES> VOICE_CLIP_DATA;

inline std::span<const uint8_t, VOICE_CLIP_SAMPLES> voiceClip() {
  return VOICE_CLIP_DATA;
}

}  // namespace kelvarin
