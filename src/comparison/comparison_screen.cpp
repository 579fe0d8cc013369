/*
 * Draws the text screens around a comparison: the waiting screen, the refusal of a pattern, and
 * the comparison screen with its settings, times and pattern boxes. Label positions and the places
 * of the key names are worked out at compile time from the label texts. The full drawing prints
 * labels, fills in values from the shared state and paints their colours. The small print and show
 * functions later renew single fields in place, for the key handler and the block processing among
 * others. They rely on the labels and on the colours already being there.
 */
#include "comparison/comparison_screen.hpp"

#include <array>
#include <cstddef>
#include <string_view>

#include "comparison/date_time_text.hpp"
#include "comparison/pattern_box.hpp"
#include "core/dos_text.hpp"
#include "core/shared_state.hpp"
#include "core/source_names.hpp"
#include "core/text_screen.hpp"

namespace kelvarin {

namespace {

// 26 characters from column 27 stand in the middle of 80 columns.
constexpr DosText PLEASE_WAIT{"Please Wait Few Seconds..."};
constexpr Cell PLEASE_WAIT_CELL{13, 27};

constexpr DosText SORRY{"Sorry, but Your Pattern-"};
constexpr DosText NOT_ACCEPTABLE{" is not acceptable."};
constexpr DosText RECORD_AGAIN{"So, RECORD a new pattern, please (try increase the volume)."};
// As long as RECORD_AGAIN, 59 characters, so either advice fits the same cell and covers the other
// completely.
constexpr DosText FILE_UNREADABLE{"So, RECORD a new pattern, please (its file cannot be read)."};
constexpr DosText PRESS_ANY_KEY{"Press any key"};
constexpr Cell SORRY_CELL{13, 19};
// "Pattern-N" at the end of SORRY and its digit, bright.
constexpr DosText REFUSED_PATTERN{"Pattern-"};
// Column 19 + 24 - 8 = 35, where "Pattern-" begins within SORRY; the extra cell below is for the
// digit in column 43.
constexpr Cell REFUSED_PATTERN_CELL{
    SORRY_CELL.row,
    static_cast<uint8_t>(SORRY_CELL.column + SORRY.length - REFUSED_PATTERN.length)};
constexpr auto REFUSED_PATTERN_CELLS = static_cast<uint8_t>(REFUSED_PATTERN.length + 1);
constexpr Cell ADVICE_CELL{14, 12};
constexpr Cell PRESS_ANY_KEY_CELL{22, 33};

constexpr DosText SIGNAL_SOURCE{"Signal Source: "};
constexpr DosText SAMPLING_RATE{"Sampling rate: 6144 Hz"};
constexpr DosText MMX_USE{"MMX use: "};
constexpr DosText YES{"Yes"};
// The trailing blank makes it as wide as "Yes", so that switching from "Yes" leaves no "s" behind.
constexpr DosText NO{"No "};
// The arrow is code page 437's up-down arrow, 0x12.
constexpr DosText VOLUME{"Volume:   /31....<\x12>"};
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

template <size_t N>
constexpr std::string_view textOf(const DosText<N>& text) {
  return {text.bytes.data(), text.length};
}
// A label of the upper half, placed so that what follows its ": " (the
// value, or the key that Return names) stands in VALUE_COLUMN.
template <size_t N>
constexpr Cell labelCell(uint8_t row, const DosText<N>& label) {
  // The first ": " counts. For "MMX use: " the colon is at 7, so the label starts 9 columns left
  // of VALUE_COLUMN.
  const size_t colon = textOf(label).find(": ");
  // The labels are placed in constant expressions, where reaching this throw stops the build.
  if (colon == std::string_view::npos) throw "a label ends in \": \"";
  return {row, static_cast<uint8_t>(VALUE_COLUMN - (colon + 2))};
}
constexpr Cell SIGNAL_SOURCE_CELL = labelCell(2, SIGNAL_SOURCE);
constexpr Cell SAMPLING_RATE_CELL = labelCell(3, SAMPLING_RATE);
constexpr Cell MMX_USE_CELL = labelCell(4, MMX_USE);
constexpr Cell VOLUME_LABEL_CELL = labelCell(VOLUME_CELL.row, VOLUME);
constexpr Cell CHECK_FILES_LABEL_CELL = labelCell(CHECK_FILES_CELL.row, CHECK_FILES);
constexpr Cell THRESHOLD_LABEL_CELL = labelCell(THRESHOLD_CELL.row, THRESHOLD);
constexpr Cell START_LABEL_CELL = labelCell(START_TIME_CELL.row, START);
constexpr Cell CURRENT_LABEL_CELL = labelCell(CURRENT_TIME_CELL.row, CURRENT);
constexpr Cell PERFORMANCE_LABEL_CELL = labelCell(PERFORMANCE_CELL.row, PERFORMANCE);
constexpr Cell RETURN_ESC_CELL = labelCell(24, RETURN_ESC);

// Key names in yellow: what stands between "<" and ">" in the labels.
struct KeyName {
  Cell at;
  uint8_t cells;
};
// A list filled at compile time. The four labels give five names, and running past the eight
// places would stop the build.
struct KeyNames {
  std::array<KeyName, 8> names{};
  size_t count = 0;
  template <size_t N>
  constexpr void addFrom(Cell label, const DosText<N>& text) {
    const std::string_view t = textOf(text);
    for (size_t open = t.find('<'); open != std::string_view::npos; open = t.find('<', open + 1)) {
      // Each "<" needs a ">" after it. In THRESHOLD the first "<" is at 31 and its ">" at 36,
      // which gives 4 cells starting at label column + 32, the "PgUp" without its brackets.
      const size_t close = t.find('>', open);
      names[count++] = {{label.row, static_cast<uint8_t>(label.column + open + 1)},
                        static_cast<uint8_t>(close - open - 1)};
    }
  }
};
// Taken from the label texts themselves, so rewording or moving a label takes its yellow cells
// along.
constexpr KeyNames KEY_NAMES = [] {
  KeyNames k;
  k.addFrom(VOLUME_LABEL_CELL, VOLUME);
  k.addFrom(CHECK_FILES_LABEL_CELL, CHECK_FILES);
  k.addFrom(THRESHOLD_LABEL_CELL, THRESHOLD);
  k.addFrom(RETURN_ESC_CELL, RETURN_ESC);
  return k;
}();
constexpr uint8_t DATE_TIME_CELLS = 25;
constexpr uint8_t REMARK_COLUMN = 3;
constexpr uint8_t MMX_REQUEST_COLUMN = 31;

const char* yesOrNo(bool yes) {
  return yes ? YES.dollarText() : NO.dollarText();
}

// Each label goes first, since its blanks and dots lie where the value is then printed. The print
// functions called here paint nothing themselves, so the colours have to be set here for later
// changes by key as well.
void drawSettings() {
  const SharedState& s = state();
  printAt(SIGNAL_SOURCE_CELL, SIGNAL_SOURCE);
  printText(signalSourceName(s.signalSource));
  paintCells(SIGNAL_SOURCE_CELL.row, VALUE_COLUMN, 10, ATTRIBUTE_BRIGHT_WHITE);

  printAt(SAMPLING_RATE_CELL, SAMPLING_RATE);
  // Only the digits "6144" become bright; the number is part of the label.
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
  // Formatted once for both lines, so Start and Current begin with the same text. Afterwards
  // processBlock renews only Current.
  formatDateTime();
  printText(state().dateTimeText.data());
  paintCells(START_TIME_CELL, DATE_TIME_CELLS, ATTRIBUTE_BRIGHT_WHITE);

  printAt(CURRENT_LABEL_CELL, CURRENT);
  printCurrentTime();
  paintCells(CURRENT_TIME_CELL, DATE_TIME_CELLS, ATTRIBUTE_BRIGHT_WHITE);

  printAt(PERFORMANCE_LABEL_CELL, PERFORMANCE);
  // Only the colour is prepared here; the number comes with showPerformance.
  paintCells(PERFORMANCE_CELL, 3, ATTRIBUTE_BRIGHT_WHITE);
}

void paintKeyNames() {
  for (size_t i = 0; i < KEY_NAMES.count; ++i)
    paintCells(KEY_NAMES.names[i].at, KEY_NAMES.names[i].cells, ATTRIBUTE_YELLOW);
}

// Boxes are indexed by pattern, all three drawn; only the taking-part ones
// get a bright remark and count.
void drawPatternBoxes() {
  const SharedState& s = state();
  for (uint8_t k = 0; k < 3; ++k) {
    const uint8_t top = BOX_TOP_ROWS[k];
    setCursor(top, 0);
    // The box has to come before the remark, which is written over its top border.
    printText(pattern_box::TEXT.data());
    const CountedText& remark = s.patternRemarks[k];
    setCursor(top, REMARK_COLUMN);
    printCounted(remark.length, remark.characters.data());
    // Bit k stands for pattern k + 1: a selection of 5 brightens patterns 1 and 3. The three cells
    // at VALUE_COLUMN hold the coincidence count.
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
    // Marks a pattern that was selected but has been dropped from the running selection. With 6
    // saved and 2 left, pattern 2 runs and pattern 3 gets the note in its strip.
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
  // The refusal line runs from column 19 to 62 in the row of the waiting text, columns 27 to 52,
  // and so covers it without clearing the screen.
  printAt(SORRY_CELL, SORRY);
  // Index 0 to 2 becomes the digit 1 to 3, printed where SORRY left the cursor.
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

// Nothing is cleared here. The MMX notes have to follow the boxes, whose text would otherwise
// overwrite them.
void drawComparisonScreen() {
  drawSettings();
  drawTimes();
  drawPatternBoxes();
  paintKeyNames();
  drawMmxRequests();
}

// Leaves the cursor behind the number; the key handler parks it afterwards.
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

// Prints dateTimeText as it stands; formatDateTime has to have run before.
void printCurrentTime() {
  setCursor(CURRENT_TIME_CELL);
  printText(state().dateTimeText.data());
}

void showLogNote() {
  // 43 characters give column (80 - 43) / 2 = 18.
  constexpr auto column = static_cast<uint8_t>((80 - LOG_NOT_WRITTEN.length) / 2);
  printAt(LOG_NOTE_ROW, column, LOG_NOT_WRITTEN);
  paintCells(LOG_NOTE_ROW, column, static_cast<uint8_t>(LOG_NOT_WRITTEN.length),
             ATTRIBUTE_LIGHT_RED);
  parkCursor();
}

// Names the file whose writing just failed: showSimilarity has put its name into checkFilePath
// before trying to write it.
void showCheckFileNote() {
  printAt(CHECK_FILE_NOTE_CELL, CHECK_FILE);
  printCounted(CHECK_FILE_PATH_LENGTH, state().checkFilePath.data());
  printText(NOT_WRITTEN.dollarText());
  // The width is the sum of the three parts printed above, so the whole note turns red.
  paintCells(CHECK_FILE_NOTE_CELL,
             static_cast<uint8_t>(CHECK_FILE.length + CHECK_FILE_PATH_LENGTH + NOT_WRITTEN.length),
             ATTRIBUTE_LIGHT_RED);
  parkCursor();
}

// Below 100 percent the value blinks in light red; from exactly 100 it is bright white again. The
// first cell keeps the colour drawTimes gave it.
void showPerformance(uint16_t percent) {
  setCursor(PERFORMANCE_CELL);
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
