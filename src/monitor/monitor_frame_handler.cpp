#include "monitor/monitor_frame_handler.hpp"

#include "audio/transfers.hpp"

namespace kelvarin {

// Stands in until the monitor's own handler is written: it only ends the
// interrupt, so the capture runs on without anything reaching the screen.
void monitorFrameHandler() {
  endCardInterrupt();
}

}  // namespace kelvarin
