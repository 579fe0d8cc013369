#pragma once
// The two shapes of sound on the host side: something to listen to and
// something to play into. Sound files, silence and live devices stand behind
// them; nothing here knows of the emulated PC, so the tools use them as they
// are, and the machine binds them to the card's inputs and output.
#include <cstdint>
#include <span>

namespace kelvarin::host {

// A mono signal in steps of the 8-bit scale around the zero line: the
// unsigned sample u stands as u - 128.
class SampleSource {
 public:
  virtual ~SampleSource() = default;
  // The samples with indexes first.. at rateHz, index 0 being the start. A
  // recording on repeat takes them by index; a live device hands over what
  // has arrived, in order, and silence for what has not.
  virtual void read(uint64_t first, std::span<float> out, uint32_t rateHz) = 0;
};

// Unsigned 8-bit mono samples at rateHz go in.
class SampleSink {
 public:
  virtual ~SampleSink() = default;
  virtual void write(std::span<const uint8_t> samples, uint32_t rateHz) = 0;
};

}  // namespace kelvarin::host
