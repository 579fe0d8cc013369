/*
 * Draws the comparison's text screens from the shared state and keeps their changing values up to
 * date. Labels are printed at fixed cells whose widths bring the value to one column, and colour
 * is painted over the cells afterwards. The draw functions lay out each part with its colours;
 * later the print functions, called from the key handler and from block processing, rewrite just
 * the characters at their cells. The box drawings go out as '$'-ended text in code page 437.
 */
#include "comparison/comparison_screen.hpp"

#include <array>
#include <cstddef>

#include "comparison/date_time_text.hpp"
#include "core/dos_text.hpp"
#include "core/shared_state.hpp"
#include "core/source_names.hpp"
#include "core/text_screen.hpp"

namespace kelvarin {

namespace {

constexpr DosText PLEASE_WAIT{"Please Wait Few Seconds..."};
constexpr Cell PLEASE_WAIT_CELL{13, 27};

constexpr DosText SORRY{"Sorry, but Your Pattern-"};
constexpr DosText NOT_ACCEPTABLE{" is not acceptable."};
constexpr DosText RECORD_AGAIN{"So, RECORD a new pattern, please (try increase the volume)."};
constexpr DosText FILE_UNREADABLE{"So, RECORD a new pattern, please (its file cannot be read)."};
constexpr DosText PRESS_ANY_KEY{"Press any key"};
constexpr Cell SORRY_CELL{13, 19};
// "Sorry, but Your " is 16 characters from column 19, so "Pattern-" starts at 35; its 8 characters
// and the digit make 9 cells.
constexpr Cell REFUSED_PATTERN_CELL{13, 35};  // "Pattern-N", bright
constexpr uint8_t REFUSED_PATTERN_CELLS = 9;
constexpr Cell ADVICE_CELL{14, 12};
constexpr Cell PRESS_ANY_KEY_CELL{22, 33};

constexpr DosText SIGNAL_SOURCE{"Signal Source: "};
constexpr DosText SAMPLING_RATE{"Sampling rate: 6144 Hz"};
constexpr DosText MMX_USE{"MMX use: "};
constexpr DosText YES{"Yes"};
// The trailing space makes it as wide as "Yes", so turning a setting off leaves no s behind.
constexpr DosText NO{"No "};
// The arrow is code page 437's up-down arrow, 0x12.
constexpr char VOLUME[] = "Volume:   /31....<\x12>$";
constexpr DosText CHECK_FILES{"Recording check files:   .......<C>"};
constexpr DosText THRESHOLD{"Comparison threshold:   .......<PgUp>,<PgDn>"};
constexpr DosText START{"Start: "};
constexpr DosText CURRENT{"Current: "};
constexpr DosText PERFORMANCE{"Performance:     %"};
constexpr DosText RETURN_ESC{"Return: <Esc>"};
constexpr DosText MMX_REQUEST{"MMX request"};

constexpr DosText LOG_NOT_WRITTEN{"Detection log listing.lst cannot be written"};
constexpr DosText CHECK_FILE{"Check file "};
constexpr DosText NOT_WRITTEN{" cannot be written"};
constexpr uint8_t LOG_NOTE_ROW = 8;
constexpr Cell CHECK_FILE_NOTE_CELL{12, 16};

// The labels, placed so that the value of each stands in VALUE_COLUMN.
constexpr Cell SIGNAL_SOURCE_CELL{2, 24};
constexpr Cell SAMPLING_RATE_CELL{3, 24};
constexpr Cell MMX_USE_CELL{4, 30};
// 31 + 8 = 39: the label's spaces leave columns 39 and 40 for the two digits, and /31 follows at
// 41.
constexpr Cell VOLUME_LABEL_CELL{5, 31};
constexpr Cell CHECK_FILES_LABEL_CELL{6, 16};
constexpr Cell THRESHOLD_LABEL_CELL{7, 17};
constexpr Cell START_LABEL_CELL{9, 32};
constexpr Cell CURRENT_LABEL_CELL{10, 30};
constexpr Cell PERFORMANCE_LABEL_CELL{11, 26};
constexpr Cell RETURN_ESC_CELL{24, 31};
// Key names in yellow: <↕>, <C>, <PgUp>, <PgDn>, <Esc>.
struct KeyName {
  Cell at;
  uint8_t cells;
};
// Each cell is the first letter inside the brackets: the C is 33 characters into its label at
// column 16, so 16 + 33 = 49. Moving a label or changing its text means changing these too.
constexpr std::array<KeyName, 5> KEY_NAMES{{
    {{5, 49}, 1},
    {{6, 49}, 1},
    {{7, 49}, 4},
    {{7, 56}, 4},
    {{24, 40}, 3},
}};
constexpr uint8_t DATE_TIME_CELLS = 25;
constexpr uint8_t REMARK_COLUMN = 3;
constexpr uint8_t MMX_REQUEST_COLUMN = 31;

constexpr char BOX_HORIZONTAL = static_cast<char>(cp437Byte(U'─'));
constexpr char BOX_VERTICAL = static_cast<char>(cp437Byte(U'│'));
constexpr char BOX_TOP_LEFT = static_cast<char>(cp437Byte(U'┌'));
constexpr char BOX_TOP_RIGHT = static_cast<char>(cp437Byte(U'┐'));
constexpr char BOX_BOTTOM_LEFT = static_cast<char>(cp437Byte(U'└'));
constexpr char BOX_BOTTOM_RIGHT = static_cast<char>(cp437Byte(U'┘'));

// One text of three rows that runs over the row ends: the top border with
// the count "  0" in columns 39..41, the strip, the bottom border.
constexpr size_t BOX_LENGTH = 80 + 80 + 78;
constexpr std::array<char, BOX_LENGTH + 1> PATTERN_BOX = [] {
  std::array<char, BOX_LENGTH + 1> box{};
  size_t at = 0;
  auto put = [&](char c, size_t times = 1) {
    while (times--) box[at++] = c;
  };
  auto text = [&](const char* t) {
    while (*t) box[at++] = *t++;
  };
  put(' ');
  put(BOX_TOP_LEFT);
  put(BOX_HORIZONTAL, 23);
  text("Coincidences:");
  put(BOX_HORIZONTAL);
  text("  0");
  put(BOX_HORIZONTAL, 35);
  put(BOX_TOP_RIGHT);
  put(' ', 2);
  put(' ');
  put(BOX_VERTICAL);
  put(' ', 75);
  put(BOX_VERTICAL);
  // Columns 78 and 79: without them the next row of the box would start at the end of this one.
  put(' ', 2);
  put(' ');
  put(BOX_BOTTOM_LEFT);
  put(BOX_HORIZONTAL, 75);
  put(BOX_BOTTOM_RIGHT);
  put('$');
  return box;
}();
// The array starts zeroed, so a text that is too short leaves no '$' in the last place; one too
// long writes past the array, which a constant expression does not allow.
static_assert(PATTERN_BOX[BOX_LENGTH] == '$' && PATTERN_BOX[80 + 80 + 77] != 0,
              "the box text fills its three rows exactly");

const char* yesOrNo(bool yes) {
  return yes ? YES.dollarText() : NO.dollarText();
}

void drawSettings() {
  const SharedState& s = state();
  printAt(SIGNAL_SOURCE_CELL, SIGNAL_SOURCE);
  printText(signalSourceName(s.signalSource));
  paintCells(SIGNAL_SOURCE_CELL.row, VALUE_COLUMN, 10, ATTRIBUTE_BRIGHT_WHITE);

  printAt(SAMPLING_RATE_CELL, SAMPLING_RATE);
  paintCells(SAMPLING_RATE_CELL.row, VALUE_COLUMN, 4, ATTRIBUTE_BRIGHT_WHITE);

  printAt(MMX_USE_CELL, MMX_USE);
  printText(yesOrNo(s.mmxPresent == 1));
  paintCells(MMX_USE_CELL.row, VALUE_COLUMN, 3, ATTRIBUTE_BRIGHT_WHITE);

  printAt(VOLUME_LABEL_CELL, VOLUME);
  printVolume();
  paintCells(VOLUME_CELL, 2, ATTRIBUTE_BRIGHT_WHITE);

  printAt(CHECK_FILES_LABEL_CELL, CHECK_FILES);
  printCheckFiles();
  paintCells(CHECK_FILES_CELL, 3, ATTRIBUTE_BRIGHT_WHITE);

  printAt(THRESHOLD_LABEL_CELL, THRESHOLD);
  printThreshold();
  paintCells(THRESHOLD_CELL, 2, ATTRIBUTE_BRIGHT_WHITE);
}

void drawTimes() {
  printAt(START_LABEL_CELL, START);
  // Formatted once, so Start and the first Current show the same time.
  formatDateTime();
  printText(state().dateTimeText.data());
  paintCells(START_TIME_CELL, DATE_TIME_CELLS, ATTRIBUTE_BRIGHT_WHITE);

  printAt(CURRENT_LABEL_CELL, CURRENT);
  printCurrentTime();
  paintCells(CURRENT_TIME_CELL, DATE_TIME_CELLS, ATTRIBUTE_BRIGHT_WHITE);

  printAt(PERFORMANCE_LABEL_CELL, PERFORMANCE);
  paintCells(PERFORMANCE_CELL, 3, ATTRIBUTE_BRIGHT_WHITE);
}

void paintKeyNames() {
  for (const KeyName& key : KEY_NAMES) paintCells(key.at, key.cells, ATTRIBUTE_YELLOW);
}

// Boxes are indexed by pattern, all three drawn; only the taking-part ones
// get a bright remark and count.
void drawPatternBoxes() {
  const SharedState& s = state();
  for (uint8_t k = 0; k < 3; ++k) {
    const uint8_t top = BOX_TOP_ROWS[k];
    setCursor(top, 0);
    printText(PATTERN_BOX.data());
    const CountedText& remark = s.patternRemarks[k];
    // The remark overwrites the border from column 3; 22 characters fit before "Coincidences:" at
    // 25.
    setCursor(top, REMARK_COLUMN);
    printCounted(remark.length, remark.characters.data());
    // Bit k stands for pattern k + 1: a selection of 5 brightens boxes 1 and 3.
    if (s.comparisonSelection & (1u << k)) {
      paintCells(top, REMARK_COLUMN, remark.length, ATTRIBUTE_BRIGHT_WHITE);
      paintCells(top, VALUE_COLUMN, 3, ATTRIBUTE_BRIGHT_WHITE);
    }
  }
  printAt(RETURN_ESC_CELL, RETURN_ESC);
}

// Pattern 1 is never dropped: the reduction keeps the lowest selected one.
void drawMmxRequests() {
  const SharedState& s = state();
  if (s.mmxPresent == 1) return;
  for (uint8_t k = 1; k < 3; ++k) {
    const uint8_t bit = static_cast<uint8_t>(1u << k);
    // savedSelection still has the bits that the reduction cleared: 7 reduced to 1 marks patterns
    // 2 and 3, on rows 18 and 22.
    if ((s.savedSelection & bit) && !(s.comparisonSelection & bit)) {
      const uint8_t stripRow = static_cast<uint8_t>(BOX_TOP_ROWS[k] + 1);
      printAt(stripRow, MMX_REQUEST_COLUMN, MMX_REQUEST);
      paintCells(stripRow, MMX_REQUEST_COLUMN, static_cast<uint8_t>(MMX_REQUEST.length),
                 ATTRIBUTE_DARK_GREY);
    }
  }
}

}  // namespace

void drawPreparingScreen() {
  clearScreen();
  drawTitleRow();
  printAt(PLEASE_WAIT_CELL, PLEASE_WAIT);
  parkCursor();
}

void drawRefusal(uint8_t patternIndex, RefusalReason reason) {
  // No clearing is needed: the sentence fills columns 19..62 and so covers the wait text at 27..52
  // of the same row.
  printAt(SORRY_CELL, SORRY);
  printChar(static_cast<uint8_t>('1' + patternIndex));
  printText(NOT_ACCEPTABLE.dollarText());
  paintCells(REFUSED_PATTERN_CELL, REFUSED_PATTERN_CELLS, ATTRIBUTE_BRIGHT_WHITE);
  if (reason == RefusalReason::TooLittleSignal)
    printAt(ADVICE_CELL, RECORD_AGAIN);
  else
    printAt(ADVICE_CELL, FILE_UNREADABLE);
  printAt(PRESS_ANY_KEY_CELL, PRESS_ANY_KEY);
  paintCells(PRESS_ANY_KEY_CELL, static_cast<uint8_t>(PRESS_ANY_KEY.length),
             ATTRIBUTE_BRIGHT_WHITE);
  parkCursor();
}

// Does not clear the screen itself: the wait text on row 13 disappears under the first box's top
// border. drawMmxRequests has to follow drawPatternBoxes, whose blank strips would wipe the marks.
void drawComparisonScreen() {
  drawSettings();
  drawTimes();
  drawPatternBoxes();
  paintKeyNames();
  drawMmxRequests();
}

// The key handler calls this after a change, so it sets the cursor itself and leaves parking it to
// the caller; the colour comes from drawSettings.
void printVolume() {
  setCursor(VOLUME_CELL);
  printNumber(state().inputVolume, 2);
}

void printThreshold() {
  setCursor(THRESHOLD_CELL);
  printNumber(state().threshold, 2);
}

void printCheckFiles() {
  setCursor(CHECK_FILES_CELL);
  printText(yesOrNo(state().checkFilesEnabled == 1));
}

void printCurrentTime() {
  setCursor(CURRENT_TIME_CELL);
  printText(state().dateTimeText.data());
}

void showLogNote() {
  // (80 - 43) / 2 gives 18 in whole numbers, so the note fills columns 18..60.
  constexpr auto column = static_cast<uint8_t>((80 - LOG_NOT_WRITTEN.length) / 2);
  printAt(LOG_NOTE_ROW, column, LOG_NOT_WRITTEN);
  paintCells(LOG_NOTE_ROW, column, static_cast<uint8_t>(LOG_NOT_WRITTEN.length),
             ATTRIBUTE_LIGHT_RED);
  parkCursor();
}

void showCheckFileNote() {
  printAt(CHECK_FILE_NOTE_CELL, CHECK_FILE);
  // The path names the failed file only while the pattern digit and the name from
  // makeCheckFileName are still in it, as when showSimilarity calls this right after the write.
  printCounted(CHECK_FILE_PATH_LENGTH, state().checkFilePath.data());
  printText(NOT_WRITTEN.dollarText());
  paintCells(CHECK_FILE_NOTE_CELL,
             static_cast<uint8_t>(CHECK_FILE.length + CHECK_FILE_PATH_LENGTH + NOT_WRITTEN.length),
             ATTRIBUTE_LIGHT_RED);
  parkCursor();
}

void showPerformance(uint16_t percent) {
  setCursor(PERFORMANCE_CELL);
  // Columns 39..41 hold three digits; 1250 runs on to 42, next to the % at 43.
  printNumber(percent, 3);
  // A four-digit value reaches column 42; a shorter one after it must not
  // leave that digit behind ("100" would read "1000").
  if (percent < 1000) printChar(' ');
  // The blinking shows in the last two digits of a three-digit value.
  paintCells(PERFORMANCE_CELL.row, PERFORMANCE_CELL.column + 1, 2,
             percent < 100 ? ATTRIBUTE_BLINKING_LIGHT_RED : ATTRIBUTE_BRIGHT_WHITE);
  parkCursor();
}

}  // namespace kelvarin
