#pragma once
// The Sound Blaster 16's DSP and mixer, reached through the ports at the
// card's base address (CardConfig::basePort of the program's record).
#include <cstdint>

namespace kelvarin {

// Resets the DSP: 0xAA when it answered, 0 when nothing did.
uint8_t resetDsp();
uint8_t readDsp();
void writeDsp(uint8_t value);
uint8_t readMixer(uint8_t index);
void writeMixer(uint8_t index, uint8_t value);
// Routes the selected input (signalSource) to both recording channels and to
// the output, at the level inputVolume.
void programInput();
void saveMixerSnapshot();
void restoreMixerSnapshot();

}  // namespace kelvarin
