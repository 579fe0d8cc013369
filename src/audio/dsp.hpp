#pragma once
// The Sound Blaster 16's DSP and mixer, reached through the ports at the
// card's base address (CardConfig::basePort of the program's record).
#include <cstdint>

namespace kelvarin {

// How often resetDsp, readDsp and writeDsp look at the card before they give
// up. Each look is a port read of about a microsecond, so a card that does
// not answer costs some tens of milliseconds, never a hang.
inline constexpr uint32_t DSP_POLL_LIMIT = 65536;

// Resets the DSP: 0xAA when it answered, 0 when nothing did.
uint8_t resetDsp();
// The next byte from the DSP. When no byte has come after DSP_POLL_LIMIT
// looks at the data-available bit, gives 0 without reading the data port: a
// version request that is never answered reads as version 0.00, which the
// start-up refuses as a card that does not answer.
uint8_t readDsp();
// One command or data byte to the DSP. When the card is still busy after
// DSP_POLL_LIMIT looks, the byte is dropped (nothing is written).
void writeDsp(uint8_t value);
uint8_t readMixer(uint8_t index);
void writeMixer(uint8_t index, uint8_t value);
// Resets the mixer, then routes the selected input (signalSource) to both
// recording channels and to the output, at the level inputVolume.
void programInput();
// Mixer registers 0x04..0x46 into mixerSnapshot, and back in ascending order.
void saveMixerSnapshot();
void restoreMixerSnapshot();

}  // namespace kelvarin
