#pragma once
#include <cstdint>

namespace kelvarin {

// Where the Sound Blaster 16 was found and how it is wired; filled at
// start-up and only read afterwards.
struct CardConfig {
  uint16_t basePort = 0x220;
  uint8_t dspMajor = 0;
  uint8_t dspMinor = 0;
  uint16_t irq = 5;
  uint8_t irqVector = 0x0D;
  uint16_t dma8 = 1;
};

enum class SignalSource : uint8_t { LineIn = 0, Cd = 1, Microphone = 2 };
inline constexpr uint8_t SIGNAL_SOURCE_COUNT = 3;

// Enter in the signal monitor: Line-In, CD, Microphone, Line-In, ...
constexpr SignalSource nextSignalSource(SignalSource source) {
  const int next = static_cast<int>(source) + 1;
  return next >= SIGNAL_SOURCE_COUNT ? SignalSource::LineIn : static_cast<SignalSource>(next);
}

// A single transfer records a pattern or plays one back.
enum class TransferDirection : uint8_t { Record = 0, Play = 1 };

}  // namespace kelvarin
