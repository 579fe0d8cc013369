#pragma once
// What stands behind the sound card's inputs and output on the host.
#include <cstdint>
#include <span>

namespace kelvarin::platform {

enum class CardInput : uint8_t { LineIn = 0, Cd = 1, Microphone = 2 };

// A mono signal in steps of the 8-bit scale around the zero line: the
// unsigned sample u stands as u - 128, so a signal that passes at unity gain
// comes out of the card byte for byte.
class AudioSource {
 public:
  virtual ~AudioSource() = default;
  // The samples with indexes first.. at rateHz, index 0 being the machine's
  // start. A recording on repeat takes them by index (it plays from the
  // start of the machine like a CD); a live device hands over what has
  // arrived, in order, and silence for what has not.
  virtual void read(uint64_t first, std::span<float> out, uint32_t rateHz) = 0;
};

// Where the card's output goes: unsigned 8-bit mono at rateHz.
class AudioSink {
 public:
  virtual ~AudioSink() = default;
  virtual void write(std::span<const uint8_t> samples, uint32_t rateHz) = 0;
};

}  // namespace kelvarin::platform
