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

}  // namespace kelvarin
