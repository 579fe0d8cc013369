#pragma once
// The drawing of the signal monitor's mode-12h screen: the fixed texts, the
// scope's dotted frame, the changeable texts and the per-frame trace and
// slope-bit row. All of it goes through the BIOS pixel and character
// services and the VGA's map mask.
#include <cstdint>

namespace kelvarin {

inline constexpr uint8_t COLOUR_BLACK = 0;
inline constexpr uint8_t COLOUR_GRID = 9;            // light blue
inline constexpr uint8_t COLOUR_TRACE = 10;          // light green
inline constexpr uint8_t COLOUR_TRACE_ON_GRID = 11;  // light cyan: trace over a grid dot
inline constexpr uint8_t COLOUR_SLOPE = 12;          // light red
inline constexpr uint8_t COLOUR_KEY_NAME = 14;       // yellow
inline constexpr uint8_t COLOUR_VALUE = 15;          // white

// Planes 1 and 3 carry the trace, planes 2 and 3 the slope-bit row; the grid
// lives in plane 0 (and 3), so erasing a trace point through the trace's mask
// leaves a grid dot's blue behind.
inline constexpr uint8_t MAP_MASK_ALL = 0x0F;
inline constexpr uint8_t MAP_MASK_TRACE = 0x0A;
inline constexpr uint8_t MAP_MASK_RED_LINE = 0x0C;

inline constexpr uint16_t TRACE_LEFT = 80;    // x of sample 0
inline constexpr uint16_t TRACE_TOP = 56;     // y of sample value 0
inline constexpr uint16_t ZERO_LINE_Y = 184;  // sample value 128
inline constexpr uint16_t RED_LINE_Y = 344;
inline constexpr uint16_t TRACE_Y_AT_START = 112;

// Reads each of n cells from (row, column) on and writes its character again
// by teletype output in `colour`.
void recolourCells(uint8_t row, uint8_t column, uint8_t count, uint8_t colour);
// Returns at the start of a vertical retrace.
void waitVerticalRetrace();
void setMapMask(uint8_t mask);

void drawFixedTexts();
void drawScopeFrame();
void drawChangeableTexts();
// Moves every trace point from its remembered row to the row of the frame's
// sample, giving grid dots back their colour.
void drawTrace();
// The slope bits of monitorSlopeWords on row 344.
void drawRedLine();

}  // namespace kelvarin
