#pragma once
// 8-bit DMA transfers between the card and the sample buffers, and the card's
// interrupt handlers that serve them.
#include <cstdint>

namespace kelvarin {

// Records (transferDirection 0) the lead-in and buffer A, or plays buffer A.
void startSingleTransfer();
// Plays the 36,864-sample voice clip in buffers A and B once.
void startVoicePlayback();
// Endless capture of 480-sample frames for the signal monitor.
void startMonitorCapture();
// Endless capture of 3-second blocks into buffers A and B.
void startComparisonCapture();
void programDmaChannel(uint8_t modeByte, const void* regionStart, uint16_t length);
void endCardInterrupt();

void transferDoneHandler();
void comparisonBlockHandler();

}  // namespace kelvarin
