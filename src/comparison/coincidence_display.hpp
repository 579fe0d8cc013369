#pragma once
// The output side of a comparison: each pattern's similarity values scroll
// through the strip of its box; a value at or above the threshold is a
// coincidence, which blinks, is counted, logged and, when enabled, saved.
#include <array>
#include <cstdint>

#include "comparison/comparison_screen.hpp"
#include "comparison/pattern_box.hpp"

namespace kelvarin {

struct CoincidenceStrip {
  uint8_t row;          // the strip inside the box
  uint8_t fromColumn;   // first cell moved at each value
  uint8_t toColumn;     // where that cell goes
  uint8_t movedCells;   // cells moved, characters and attributes together
  uint8_t valueColumn;  // the newest value
  uint8_t countRow;     // the box's top border
  uint8_t countColumn;
};

// The strip of the box whose top border is row `boxTop`: each value moves
// the older ones a value's cells to the left, through the whole strip, and
// stands against the right border.
constexpr CoincidenceStrip stripOfBox(uint8_t boxTop) {
  using namespace pattern_box;
  return {static_cast<uint8_t>(boxTop + 1),
          STRIP_FIRST_COLUMN + VALUE_CELLS,
          STRIP_FIRST_COLUMN,
          STRIP_CELLS - VALUE_CELLS,
          NEWEST_VALUE_COLUMN,
          boxTop,
          COUNT_COLUMN};
}

// One row per pattern (index 0..2 = pattern 1..3), whatever slot it is in.
inline constexpr std::array<CoincidenceStrip, 3> coincidenceStrips{
    stripOfBox(BOX_TOP_ROWS[0]), stripOfBox(BOX_TOP_ROWS[1]), stripOfBox(BOX_TOP_ROWS[2])};

// Shows the value in the pattern's strip (three cells to the left for the
// older ones) and handles a coincidence.
void showSimilarity(uint16_t value, uint8_t patternIndex);

}  // namespace kelvarin
