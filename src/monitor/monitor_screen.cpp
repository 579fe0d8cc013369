#include "monitor/monitor_screen.hpp"

#include <array>

#include "core/pc_ports.hpp"
#include "core/shared_state.hpp"
#include "core/source_names.hpp"
#include "core/text_screen.hpp"
#include "platform/services.hpp"
#include "platform/vga.hpp"
#include "platform/vga_timing.hpp"

namespace kelvarin {

namespace p = platform;

namespace {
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

// The rows of text under the scope (mode 12h has 30 of them), each with its
// key name in yellow, and the column of their values.
constexpr uint8_t SOURCE_ROW = 23, VOLUME_ROW = 24, FILTER_ROW = 25, RED_LINE_ROW = 26;
constexpr uint8_t VALUE_COLUMN = 45;
struct KeyText {
  PlacedText text;
  uint8_t keyColumn;
  uint8_t keyCells;
};
constexpr std::array<KeyText, 5> KEY_TEXTS{{
    {{{SOURCE_ROW, 21}, "Signal Source..<Enter>..$"}, 37, 5},
    {{{VOLUME_ROW, 28}, "Volume....<\x12>....  /31$"}, 39, 1},  // 0x12: the up-down arrow
    {{{FILTER_ROW, 28}, "Filter....<F>....$"}, 39, 1},
    {{{RED_LINE_ROW, 26}, "Red line....<R>....$"}, 39, 1},
    {{{27, 15}, "Return to MAIN MENU...<Esc>$"}, 38, 3},
}};
}  // namespace

void recolourCells(uint8_t row, uint8_t column, uint8_t count, uint8_t colour) {
  setCursor(row, column);
  for (uint8_t i = 0; i < count; ++i) p::biosTeletype(p::biosReadCharacter().character, colour);
}

void waitVerticalRetrace() {
  while (p::in8(pc::VGA_INPUT_STATUS_PORT) & p::STATUS_VERTICAL_RETRACE) {
  }
  while (!(p::in8(pc::VGA_INPUT_STATUS_PORT) & p::STATUS_VERTICAL_RETRACE)) {
  }
}

void setMapMask(uint8_t mask) {
  pc::writeIndexed(pc::VGA_SEQUENCER_INDEX_PORT, pc::VGA_SEQUENCER_DATA_PORT, p::SEQUENCER_MAP_MASK,
                   mask);
}

void drawFixedTexts() {
  printTitleTexts();
  for (const KeyText& t : KEY_TEXTS) {
    printAt(t.text.at, t.text.dollarText);
    recolourCells(t.text.at.row, t.keyColumn, t.keyCells, COLOUR_KEY_NAME);
  }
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
  printAt(SOURCE_ROW, VALUE_COLUMN, signalSourceName(s.signalSource));
  recolourCells(SOURCE_ROW, VALUE_COLUMN, 10, COLOUR_VALUE);
  setCursor(VOLUME_ROW, VALUE_COLUMN);
  printNumber(s.inputVolume, 2);
  recolourCells(VOLUME_ROW, VALUE_COLUMN, 2, COLOUR_VALUE);
  printAt(FILTER_ROW, VALUE_COLUMN, onOff(s.monitorFilter));
  recolourCells(FILTER_ROW, VALUE_COLUMN, 3, COLOUR_VALUE);
  printAt(RED_LINE_ROW, VALUE_COLUMN, onOff(s.monitorRedLine));
  recolourCells(RED_LINE_ROW, VALUE_COLUMN, 3, COLOUR_VALUE);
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
