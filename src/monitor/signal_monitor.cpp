#include "monitor/signal_monitor.hpp"

#include <span>

#include "audio/dsp.hpp"
#include "audio/transfers.hpp"
#include "core/keys.hpp"
#include "core/pc_ports.hpp"
#include "core/reentry_points.hpp"
#include "core/shared_state.hpp"
#include "engine/slope_bits.hpp"
#include "monitor/monitor_frame_handler.hpp"
#include "monitor/monitor_screen.hpp"
#include "platform/services.hpp"
#include "platform/vga.hpp"

namespace kelvarin {

namespace p = platform;

namespace {
constexpr uint16_t SMOOTHED_INNER_SAMPLES = MONITOR_SAMPLES - 2;

void programGraphicsRegisters() {
  using namespace pc;
  writeIndexed(VGA_GRAPHICS_INDEX_PORT, VGA_GRAPHICS_DATA_PORT, p::GRAPHICS_MODE, 0);
  writeIndexed(VGA_GRAPHICS_INDEX_PORT, VGA_GRAPHICS_DATA_PORT, p::GRAPHICS_READ_MAP_SELECT, 1);
  setMapMask(MAP_MASK_TRACE);
}

// Draws frames until the handler has taken a key and stopped the capture;
// returns that key.
uint16_t runFrames() {
  SharedState& s = state();
  for (;;) {
    s.blockReady = 0;
    // A key can stop the capture between the look below and the clearing
    // above; no frame follows it then, so the key ends the wait too.
    while (s.blockReady == 0) {
      if (s.monitorKey != 0) return s.monitorKey;
      p::halt();
    }
    std::span<uint8_t> frame(s.monitorFrame);
    if (s.monitorFilter & 1) engine::smoothSamples(frame, SMOOTHED_INNER_SAMPLES);
    engine::computeSlopeBits(frame, MONITOR_SLOPE_WORDS,
                             &s.monitorSlopeWords[MONITOR_SLOPE_WORDS - 1]);
    if (!(s.monitorRedLine & 1)) s.monitorSlopeWords.fill(0);
    waitVerticalRetrace();
    drawTrace();
    drawRedLine();
    if (s.monitorKey != 0) return s.monitorKey;
  }
}
}  // namespace

void runSignalMonitor() {
  SharedState& s = state();
  p::biosSetVideoMode(p::VIDEO_MODE_640X480X16);
  drawFixedTexts();
  drawScopeFrame();  // the mode set left the map mask at all four planes
  s.monitorTraceY.fill(TRACE_Y_AT_START);
  for (;;) {
    drawChangeableTexts();
    programGraphicsRegisters();
    programInput();
    startMonitorCapture(&monitorFrameHandler);
    const uint16_t key = runFrames();
    const auto character = static_cast<uint8_t>(key & 0xFF);
    if (character == keys::ESC) restartInTextMode();
    // Up, Down, F and R were counted by the handler; only Enter is left.
    const bool counted = character == keys::EXTENDED || character == 'F' || character == 'f' ||
                         character == 'R' || character == 'r';
    if (!counted) s.signalSource = nextSignalSource(s.signalSource);
  }
}

}  // namespace kelvarin
