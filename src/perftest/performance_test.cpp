#include "perftest/performance_test.hpp"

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

constexpr uint8_t THIS_COMPUTER_COLUMN = 58;
constexpr uint8_t THIS_COMPUTER_WIDTH = 11;
constexpr uint8_t VALUE_COLUMN = 61;

struct Results {
  uint16_t one = 0;
  uint16_t two = 0;  // 0: not measured (no MMX)
  uint16_t three = 0;
};

void drawWaitScreen() {
  clearScreen();
  drawTitleRow();
  printAt(12, 27, PLEASE_WAIT);
  parkCursor();
}

void fillLiveAreas() {
  SlopeBitAreas& areas = state().bitAreas;
  fillRandomWords(areas.newestBlockBits.words.data(), SLOPE_WORDS);
  fillRandomWords(areas.olderBlockBits.words.data(), SLOPE_WORDS);
}

// Each value comes from one single kernel run; the random fills and the
// screen lie outside the timed spans.
Results measureKernels() {
  SharedState& s = state();
  buildZeroBitTable(s.zeroBitTable);
  fillLiveAreas();
  for (SlopeBits& slot : s.bitAreas.patternBits) fillRandomWords(slot.words.data(), SLOPE_WORDS);

  Results r;
  noteBlockStart();
  if (s.mmxPresent == 0) {
    correlateOne(s.bitAreas, s.zeroBitTable, s.similarityAccumulators);
    r.one = performancePercent();
    return r;
  }
  correlateOneMmx(s.bitAreas, s.zeroBitTable, s.similarityAccumulators);
  r.one = performancePercent();
  // A kernel run leaves the newest area undefined and the older one holding
  // the former newest bits: both get fresh data before the next run.
  fillLiveAreas();
  noteBlockStart();
  correlateTwo(s.bitAreas, s.zeroBitTable, s.similarityAccumulators);
  r.two = performancePercent();
  fillLiveAreas();
  noteBlockStart();
  correlateThree(s.bitAreas, s.zeroBitTable, s.similarityAccumulators);
  r.three = performancePercent();
  return r;
}

void drawTable() {
  printAt(3, 29, HEADING);
  printAt(6, 11, TABLE_TOP);
  printAt(7, 11, TABLE_NAMES);
  printAt(8, 11, TABLE_CLOCKS);
  printAt(9, 11, TABLE_SEPARATOR);
  printAt(10, 11, TABLE_ONE);
  printAt(11, 11, TABLE_SEPARATOR);
  printAt(12, 11, TABLE_TWO);
  printAt(13, 11, TABLE_SEPARATOR);
  printAt(14, 11, TABLE_THREE);
  printAt(15, 11, TABLE_BOTTOM);
  for (uint8_t row : {7, 8, 10, 12, 14})
    paintCells(row, THIS_COMPUTER_COLUMN, THIS_COMPUTER_WIDTH, ATTRIBUTE_BRIGHT_WHITE);
}

// A value of 0 was not measured: the whole cell asks for MMX instead.
void showMeasured(uint8_t row, uint16_t value, bool mayBeUnmeasured) {
  setCursor(row, VALUE_COLUMN);
  printNumber(value, 3);
  if (mayBeUnmeasured && value == 0) printAt(row, THIS_COMPUTER_COLUMN, MMX_REQUEST);
}

void drawNotes() {
  printAt(17, 11, NOTE_1);
  printAt(18, 9, NOTE_2);
  printAt(19, 9, NOTE_3);
  printAt(20, 11, NOTE_4);
  printAt(21, 9, NOTE_5);
  printAt(22, 9, NOTE_6);
  printAt(24, 33, PRESS_ANY_KEY);
  paintCells(24, 33, 13, ATTRIBUTE_BRIGHT_WHITE);
  parkCursor();
}

}  // namespace

void runPerformanceTest() {
  drawWaitScreen();
  const Results r = measureKernels();
  drawTable();
  showMeasured(14, r.three, true);
  showMeasured(12, r.two, true);
  showMeasured(10, r.one, false);
  drawNotes();
  // The key is left waiting: the menu's redraw flushes it.
  platform::dosFlushKeyboard();
  while (!platform::dosInputStatus()) {
  }
}

}  // namespace kelvarin
