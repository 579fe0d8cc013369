#pragma once

namespace kelvarin {

// The card's interrupt handler during the signal monitor's capture: one call
// for every 240 samples (half of monitorDmaBuffer). It assembles monitorFrame
// from the two halves, and from the call that completes a frame until the
// foreground has drawn it, it takes a key: Up and Down change the volume, F
// and R count their switch, and these, Enter and Esc stop the capture and are
// left in monitorKey for the foreground.
void monitorFrameHandler();

}  // namespace kelvarin
