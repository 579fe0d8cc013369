#include "monitor/monitor_screen.hpp"

#include "core/shared_state.hpp"
#include "core/text_screen.hpp"
#include "platform/services.hpp"
#include "platform/vga.hpp"
#include "platform/vga_timing.hpp"

namespace kelvarin {

namespace p = platform;

namespace {
constexpr uint16_t SEQUENCER_INDEX_PORT = 0x3C4;
constexpr uint16_t SEQUENCER_DATA_PORT = 0x3C5;
constexpr uint16_t INPUT_STATUS_PORT = 0x3DA;

// The scope's dotted frame: every third pixel.
constexpr uint16_t GRID_STEP = 3;
constexpr uint16_t GRID_LEFT = 79;
constexpr uint16_t GRID_RIGHT_ROW_END = 559;
constexpr uint16_t GRID_RIGHT = 560;
constexpr uint16_t GRID_TOP = 55;
constexpr uint16_t GRID_BOTTOM = 312;
constexpr uint16_t GRID_COLUMN_END = 310;

void dottedRow(uint16_t y) {
  for (uint16_t x = GRID_LEFT; x <= GRID_RIGHT_ROW_END; x += GRID_STEP)
    p::biosWritePixel(COLOUR_GRID, x, y);
}

void dottedColumn(uint16_t x) {
  for (uint16_t y = GRID_TOP; y <= GRID_COLUMN_END; y += GRID_STEP)
    p::biosWritePixel(COLOUR_GRID, x, y);
}

const char* onOff(uint8_t counter) {
  return (counter & 1) ? "On $" : "Off$";
}
}  // namespace

void recolourCells(uint8_t row, uint8_t column, uint8_t count, uint8_t colour) {
  setCursor(row, column);
  for (uint8_t i = 0; i < count; ++i) p::biosTeletype(p::biosReadCharacter().character, colour);
}

void waitVerticalRetrace() {
  while (p::in8(INPUT_STATUS_PORT) & p::STATUS_VERTICAL_RETRACE) {
  }
  while (!(p::in8(INPUT_STATUS_PORT) & p::STATUS_VERTICAL_RETRACE)) {
  }
}

void setMapMask(uint8_t mask) {
  p::out8(SEQUENCER_INDEX_PORT, p::SEQUENCER_MAP_MASK);
  p::out8(SEQUENCER_DATA_PORT, mask);
}

void drawFixedTexts() {
  printAt(0, 23, "*** Kelvarin ***$");
  printAt(0, 76, "v2.2$");
  printAt(23, 21, "Signal Source..<Enter>..$");
  recolourCells(23, 37, 5, COLOUR_KEY_NAME);
  printAt(24, 28, "Volume....<\x12>....  /31$");  // 0x12: the up-down arrow
  recolourCells(24, 39, 1, COLOUR_KEY_NAME);
  printAt(25, 28, "Filter....<F>....$");
  recolourCells(25, 39, 1, COLOUR_KEY_NAME);
  printAt(26, 26, "Red line....<R>....$");
  recolourCells(26, 39, 1, COLOUR_KEY_NAME);
  printAt(27, 15, "Return to MAIN MENU...<Esc>$");
  recolourCells(27, 38, 3, COLOUR_KEY_NAME);
  setCursor(0, 0);
}

void drawScopeFrame() {
  dottedRow(GRID_TOP);
  dottedRow(GRID_BOTTOM);
  dottedColumn(GRID_LEFT);
  dottedColumn(GRID_RIGHT);
  dottedRow(ZERO_LINE_Y);
}

void drawChangeableTexts() {
  const SharedState& s = state();
  const char* source = s.signalSource == static_cast<uint8_t>(SignalSource::LineIn) ? "Line-In   $"
                       : s.signalSource == static_cast<uint8_t>(SignalSource::Cd)   ? "CD        $"
                                                                                    : "Microphone$";
  printAt(23, 45, source);
  recolourCells(23, 45, 10, COLOUR_VALUE);
  setCursor(24, 45);
  printNumber(s.inputVolume, 2);
  recolourCells(24, 45, 2, COLOUR_VALUE);
  printAt(25, 45, onOff(s.monitorFilter));
  recolourCells(25, 45, 3, COLOUR_VALUE);
  printAt(26, 45, onOff(s.monitorRedLine));
  recolourCells(26, 45, 3, COLOUR_VALUE);
}

void drawTrace() {
  SharedState& s = state();
  for (uint16_t i = 0; i < MONITOR_SAMPLES; ++i) {
    const auto x = static_cast<uint16_t>(TRACE_LEFT + i);
    uint16_t& y = s.monitorTraceY[i];
    // Through the trace's mask, 9 on a cyan point clears only plane 1 and
    // leaves the grid's blue; 0 clears the green of a point on black.
    const uint8_t under = p::biosReadPixel(x, y);
    p::biosWritePixel(under == COLOUR_TRACE_ON_GRID ? COLOUR_GRID : COLOUR_BLACK, x, y);
    y = static_cast<uint16_t>(TRACE_TOP + s.monitorFrame[i]);
    p::biosWritePixel(COLOUR_TRACE, x, y);
  }
}

void drawRedLine() {
  SharedState& s = state();
  setMapMask(MAP_MASK_RED_LINE);
  // Word 0 is the top word; the last word's lowest bit belongs to sample
  // 479, whose successor is not in the frame.
  s.monitorSlopeWords[0] &= static_cast<uint16_t>(~1u);
  uint16_t x = TRACE_LEFT;
  for (size_t w = MONITOR_SLOPE_WORDS; w-- > 0;)
    for (int bit = 15; bit >= 0; --bit, ++x)
      p::biosWritePixel((s.monitorSlopeWords[w] >> bit) & 1 ? COLOUR_SLOPE : COLOUR_BLACK, x,
                        RED_LINE_Y);
  setMapMask(MAP_MASK_TRACE);
}

}  // namespace kelvarin
