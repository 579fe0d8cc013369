/*
 * Times the comparison kernels on random slope bits and shows their speed, as percentages, in a
 * table beside fixed reference figures. The measuring comes first, behind a wait message, and
 * hands its figures on in one Results value; the table is then drawn with blank cells and the
 * figures are printed into them. A value of 0 carries the case without MMX from the measurement to
 * the display. The kernels work in the shared state's bit areas, so the test overwrites the slope
 * bits held there.
 */
#include "perftest/performance_test.hpp"

#include <array>
#include <cstdint>

#include "core/dos_text.hpp"
#include "core/shared_state.hpp"
#include "core/text_screen.hpp"
#include "engine/agreement_kernels.hpp"
#include "engine/slope_bits.hpp"
#include "perftest/block_timing.hpp"
#include "perftest/program_generator.hpp"
#include "platform/services.hpp"

namespace kelvarin {

namespace {

constexpr DosText PLEASE_WAIT{"Please Wait Few Seconds..."};
constexpr DosText HEADING{"PERFORMANCE (average)"};
constexpr DosText TABLE_TOP{"┌──────────────┬───────┬───────────┬──────────┬───────────┐"};
constexpr DosText TABLE_NAMES{"│              │Pentium│Pentium MMX│AMD K6 MMX│   This    │"};
constexpr DosText TABLE_CLOCKS{"│   Comparison │133 Mhz│  200 Mhz  │ 266 Mhz  │ Computer  │"};
constexpr DosText TABLE_SEPARATOR{"├──────────────┼───────┼───────────┼──────────┼───────────┤"};
constexpr DosText TABLE_ONE{"│   One pattern│ 106 % │   218 %   │   272 %  │       %   │"};
constexpr DosText TABLE_TWO{"│  Two patterns│ ----- │   113 %   │   160 %  │       %   │"};
constexpr DosText TABLE_THREE{"│Three patterns│ ----- │    77 %   │   111 %  │       %   │"};
constexpr DosText TABLE_BOTTOM{"└──────────────┴───────┴───────────┴──────────┴───────────┘"};
constexpr DosText MMX_REQUEST{"MMX request"};
constexpr DosText NOTE_1{"The test shows real computers performance in % of needed."};
constexpr DosText NOTE_2{"Minimally acceptable performance is considered as 100%. When the"};
constexpr DosText NOTE_3{"performance value is < 100 %  comparison results will be false."};
constexpr DosText NOTE_4{"The productivity can considerably be reduced by any active"};
constexpr DosText NOTE_5{"application, therefore it is so important to close applications"};
constexpr DosText NOTE_6{"and disable screen saver before the comparison start."};
constexpr DosText PRESS_ANY_KEY{"Press any key"};

// The wait text takes columns 27 to 52 of row 12, inside the table's two-pattern row, so drawing
// the table covers it without a clear.
constexpr Cell PLEASE_WAIT_CELL{12, 27};
constexpr Cell PRESS_ANY_KEY_CELL{24, 33};
// The table from row 6 at column 11; the rows of its three results, and the
// "This Computer" column, whose values stand a few cells in.
constexpr uint8_t TABLE_COLUMN = 11;
constexpr uint8_t ONE_PATTERN_ROW = 10, TWO_PATTERNS_ROW = 12, THREE_PATTERNS_ROW = 14;
// Column 11 plus the 47 cells of borders and columns to the left gives 58; the 11 cells end at 68,
// just before the right border. Three digits from 61 end at 63, and the row's percent sign stands
// at 65.
constexpr uint8_t THIS_COMPUTER_COLUMN = 58;
constexpr uint8_t THIS_COMPUTER_WIDTH = 11;
constexpr uint8_t VALUE_COLUMN = 61;
constexpr std::array<PlacedText, 11> TABLE{{
    {{3, 29}, HEADING.dollarText()},
    {{6, TABLE_COLUMN}, TABLE_TOP.dollarText()},
    {{7, TABLE_COLUMN}, TABLE_NAMES.dollarText()},
    {{8, TABLE_COLUMN}, TABLE_CLOCKS.dollarText()},
    {{9, TABLE_COLUMN}, TABLE_SEPARATOR.dollarText()},
    {{ONE_PATTERN_ROW, TABLE_COLUMN}, TABLE_ONE.dollarText()},
    {{11, TABLE_COLUMN}, TABLE_SEPARATOR.dollarText()},
    {{TWO_PATTERNS_ROW, TABLE_COLUMN}, TABLE_TWO.dollarText()},
    {{13, TABLE_COLUMN}, TABLE_SEPARATOR.dollarText()},
    {{THREE_PATTERNS_ROW, TABLE_COLUMN}, TABLE_THREE.dollarText()},
    {{15, TABLE_COLUMN}, TABLE_BOTTOM.dollarText()},
}};
// The rows of the "This Computer" column that are bright.
constexpr std::array<uint8_t, 5> THIS_COMPUTER_ROWS{7, 8, ONE_PATTERN_ROW, TWO_PATTERNS_ROW,
                                                    THREE_PATTERNS_ROW};
constexpr std::array<PlacedText, 7> NOTES{{
    {{17, 11}, NOTE_1.dollarText()},
    {{18, 9}, NOTE_2.dollarText()},
    {{19, 9}, NOTE_3.dollarText()},
    {{20, 11}, NOTE_4.dollarText()},
    {{21, 9}, NOTE_5.dollarText()},
    {{22, 9}, NOTE_6.dollarText()},
    {PRESS_ANY_KEY_CELL, PRESS_ANY_KEY.dollarText()},
}};

struct Results {
  uint16_t one = 0;
  uint16_t two = 0;  // 0: not measured (no MMX)
  uint16_t three = 0;
};

void drawWaitScreen() {
  clearScreen();
  drawTitleRow();
  printAt(PLEASE_WAIT_CELL, PLEASE_WAIT);
  parkCursor();
}

void fillLiveAreas() {
  engine::SlopeBitAreas& areas = state().bitAreas;
  fillRandomWords(areas.newestBlockBits.words.data(), SLOPE_WORDS);
  fillRandomWords(areas.olderBlockBits.words.data(), SLOPE_WORDS);
}

// Each value comes from one single kernel run; the random fills and the
// screen lie outside the timed spans.
Results measureKernels() {
  SharedState& s = state();
  // The kernels take this table as input, so it is built before the first run. The pattern bits
  // below are filled once and serve every run; only the two live areas are renewed.
  engine::buildZeroBitTable(s.zeroBitTable);
  fillLiveAreas();
  for (engine::SlopeBits& slot : s.bitAreas.patternBits)
    fillRandomWords(slot.words.data(), SLOPE_WORDS);

  Results r;
  noteBlockStart();
  // Without MMX only the plain one-pattern kernel runs; the early return leaves two and three at
  // 0, which the display turns into the MMX request.
  if (s.mmxPresent == 0) {
    engine::correlateOne(s.bitAreas, s.zeroBitTable, s.similarityAccumulators);
    r.one = performancePercent();
    return r;
  }
  engine::correlateOneMmx(s.bitAreas, s.zeroBitTable, s.similarityAccumulators);
  // A run of 25 ticks gives 5450 / 25 = 218 percent, one of 109 ticks gives 50. The reading comes
  // before the refill, whose time would otherwise count too.
  r.one = performancePercent();
  // A kernel run leaves the newest area undefined and the older one holding
  // the former newest bits: both get fresh data before the next run.
  fillLiveAreas();
  noteBlockStart();
  engine::correlateTwo(s.bitAreas, s.zeroBitTable, s.similarityAccumulators);
  r.two = performancePercent();
  fillLiveAreas();
  noteBlockStart();
  engine::correlateThree(s.bitAreas, s.zeroBitTable, s.similarityAccumulators);
  r.three = performancePercent();
  return r;
}

void drawTable() {
  printPlaced(TABLE);
  for (uint8_t row : THIS_COMPUTER_ROWS)
    paintCells(row, THIS_COMPUTER_COLUMN, THIS_COMPUTER_WIDTH, ATTRIBUTE_BRIGHT_WHITE);
}

// A value of 0 was not measured: the whole cell asks for MMX instead.
void showMeasured(uint8_t row, uint16_t value, bool mayBeUnmeasured) {
  // The number is printed in either case; the request, 11 characters wide, then fills the cell
  // exactly and hides both the 0 and the percent sign. The one-pattern row passes false because
  // that kernel is timed with or without MMX.
  setCursor(row, VALUE_COLUMN);
  printNumber(value, 3);
  if (mayBeUnmeasured && value == 0) printAt(row, THIS_COMPUTER_COLUMN, MMX_REQUEST);
}

void drawNotes() {
  printPlaced(NOTES);
  paintCells(PRESS_ANY_KEY_CELL, static_cast<uint8_t>(PRESS_ANY_KEY.length),
             ATTRIBUTE_BRIGHT_WHITE);
  parkCursor();
}

}  // namespace

void runPerformanceTest() {
  drawWaitScreen();
  const Results r = measureKernels();
  drawTable();
  showMeasured(THREE_PATTERNS_ROW, r.three, true);
  showMeasured(TWO_PATTERNS_ROW, r.two, true);
  showMeasured(ONE_PATTERN_ROW, r.one, false);
  drawNotes();
  // The key is left waiting: the menu's redraw flushes it.
  platform::dosFlushKeyboard();
  // Keys typed during the measurement were flushed just above, so only a later one ends the wait.
  while (!platform::dosInputStatus()) {
  }
}

}  // namespace kelvarin
