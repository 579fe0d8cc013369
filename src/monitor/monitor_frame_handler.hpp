#pragma once

namespace kelvarin {

// The card's interrupt handler during the signal monitor's capture: one call
// for every 240 samples (half of monitorDmaBuffer).
void monitorFrameHandler();

}  // namespace kelvarin
