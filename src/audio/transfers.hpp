#pragma once
// 8-bit DMA transfers between the card and the sample buffers, and the card's
// interrupt handlers that serve them. Each set-up runs with interrupts
// disabled, installs its handler on the card's vector, programs the DMA
// channel and the DSP, and returns with the transfer running.
#include <cstdint>

#include "platform/machine.hpp"

namespace kelvarin {

// Records the lead-in and buffer A, or plays buffer A, as transferDirection says.
void startSingleTransfer();
// Plays the 36,864-sample voice clip in buffers A and B once.
void startVoicePlayback();
// Endless capture of 480-sample frames for the signal monitor, served by
// the monitor's `frameHandler` every 240 samples.
void startMonitorCapture(platform::InterruptHandler frameHandler);
// Endless capture of 3-second blocks into buffers A and B.
void startComparisonCapture();
// Masks the card's channel, programs mode, address, page and count
// (length bytes, 1..65535, given as length - 1), and unmasks it.
void programDmaChannel(uint8_t modeByte, const void* regionStart, uint16_t length);
// End of interrupt at the controllers (both for irq 10) and the DSP's
// acknowledge: how every card interrupt handler ends its interrupt.
void endCardInterrupt();
// Masks the card's DMA channel: the transfer stops where it stands.
void maskCardDmaChannel();

void transferDoneHandler();
void comparisonBlockHandler();

}  // namespace kelvarin
