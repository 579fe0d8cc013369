#include "comparison/comparison_screen.hpp"

#include <array>
#include <cstddef>

#include "comparison/date_time_text.hpp"
#include "core/dos_text.hpp"
#include "core/shared_state.hpp"
#include "core/text_screen.hpp"

namespace kelvarin {

namespace {

constexpr DosText PLEASE_WAIT{"Please Wait Few Seconds..."};

constexpr DosText SORRY{"Sorry, but Your Pattern-"};
constexpr DosText NOT_ACCEPTABLE{" is not acceptable."};
constexpr DosText RECORD_AGAIN{"So, RECORD a new pattern, please (try increase the volume)."};
constexpr DosText FILE_UNREADABLE{"So, RECORD a new pattern, please (its file cannot be read)."};
constexpr DosText PRESS_ANY_KEY{"Press any key"};

constexpr DosText SIGNAL_SOURCE{"Signal Source: "};
constexpr std::array<DosText<11>, 3> SOURCE_NAMES{DosText{"Line-In   "}, DosText{"CD        "},
                                                  DosText{"Microphone"}};
constexpr DosText SAMPLING_RATE{"Sampling rate: 6144 Hz"};
constexpr DosText MMX_USE{"MMX use: "};
constexpr DosText YES{"Yes"};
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
constexpr uint8_t CHECK_FILE_NOTE_ROW = 12;
constexpr uint8_t CHECK_FILE_NOTE_COLUMN = 16;
constexpr uint8_t CHECK_FILE_PATH_LENGTH = 19;
constexpr uint8_t ATTRIBUTE_LIGHT_RED = 0x0C;

constexpr uint8_t VALUE_COLUMN = 39;
constexpr uint8_t DATE_TIME_CELLS = 25;
constexpr std::array<uint8_t, 3> BOX_TOP_ROWS{13, 17, 21};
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
  put(' ', 2);
  put(' ');
  put(BOX_BOTTOM_LEFT);
  put(BOX_HORIZONTAL, 75);
  put(BOX_BOTTOM_RIGHT);
  put('$');
  return box;
}();
static_assert(PATTERN_BOX[BOX_LENGTH] == '$' && PATTERN_BOX[80 + 80 + 77] != 0,
              "the box text fills its three rows exactly");

template <size_t N>
void printValueText(uint8_t row, const DosText<N>& text) {
  setCursor(row, VALUE_COLUMN);
  printText(text.dollarText());
}

void drawSettings() {
  const SharedState& s = state();
  printAt(2, 24, SIGNAL_SOURCE);
  printText(SOURCE_NAMES[s.signalSource < 2 ? s.signalSource : 2].dollarText());
  paintCells(2, VALUE_COLUMN, 10, ATTRIBUTE_BRIGHT_WHITE);

  printAt(3, 24, SAMPLING_RATE);
  paintCells(3, VALUE_COLUMN, 4, ATTRIBUTE_BRIGHT_WHITE);

  printAt(4, 30, MMX_USE);
  printText(s.mmxPresent == 1 ? YES.dollarText() : NO.dollarText());
  paintCells(4, VALUE_COLUMN, 3, ATTRIBUTE_BRIGHT_WHITE);

  setCursor(5, 31);
  printText(VOLUME);
  setCursor(5, VALUE_COLUMN);
  printNumber(s.inputVolume, 2);
  paintCells(5, VALUE_COLUMN, 2, ATTRIBUTE_BRIGHT_WHITE);
  paintCells(5, 49, 1, ATTRIBUTE_YELLOW);

  printAt(6, 16, CHECK_FILES);
  printValueText(6, s.checkFilesEnabled == 1 ? YES : NO);
  paintCells(6, VALUE_COLUMN, 3, ATTRIBUTE_BRIGHT_WHITE);
  paintCells(6, 49, 1, ATTRIBUTE_YELLOW);

  printAt(7, 17, THRESHOLD);
  setCursor(7, VALUE_COLUMN);
  printNumber(s.threshold, 2);
  paintCells(7, VALUE_COLUMN, 2, ATTRIBUTE_BRIGHT_WHITE);
  paintCells(7, 49, 4, ATTRIBUTE_YELLOW);
  paintCells(7, 56, 4, ATTRIBUTE_YELLOW);
}

void drawTimes() {
  printAt(9, 32, START);
  formatDateTime();
  printText(state().dateTimeText.data());
  paintCells(9, VALUE_COLUMN, DATE_TIME_CELLS, ATTRIBUTE_BRIGHT_WHITE);

  printAt(10, 30, CURRENT);
  printText(state().dateTimeText.data());
  paintCells(10, VALUE_COLUMN, DATE_TIME_CELLS, ATTRIBUTE_BRIGHT_WHITE);

  printAt(11, 26, PERFORMANCE);
  paintCells(11, VALUE_COLUMN, 3, ATTRIBUTE_BRIGHT_WHITE);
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
    setCursor(top, REMARK_COLUMN);
    printCounted(remark.length, remark.characters.data());
    if (s.comparisonSelection & (1u << k)) {
      paintCells(top, REMARK_COLUMN, remark.length, ATTRIBUTE_BRIGHT_WHITE);
      paintCells(top, VALUE_COLUMN, 3, ATTRIBUTE_BRIGHT_WHITE);
    }
  }
  printAt(24, 31, RETURN_ESC);
  paintCells(24, 40, 3, ATTRIBUTE_YELLOW);
}

// Pattern 1 is never dropped: the reduction keeps the lowest selected one.
void drawMmxRequests() {
  const SharedState& s = state();
  if (s.mmxPresent == 1) return;
  for (uint8_t k = 1; k < 3; ++k) {
    const uint8_t bit = static_cast<uint8_t>(1u << k);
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
  printAt(13, 27, PLEASE_WAIT);
  parkCursor();
}

void drawRefusal(uint8_t patternIndex, RefusalReason reason) {
  printAt(13, 19, SORRY);
  printChar(static_cast<uint8_t>('1' + patternIndex));
  printText(NOT_ACCEPTABLE.dollarText());
  paintCells(13, 35, 9, ATTRIBUTE_BRIGHT_WHITE);
  if (reason == RefusalReason::TooLittleSignal)
    printAt(14, 12, RECORD_AGAIN);
  else
    printAt(14, 12, FILE_UNREADABLE);
  printAt(22, 33, PRESS_ANY_KEY);
  paintCells(22, 33, 13, ATTRIBUTE_BRIGHT_WHITE);
  parkCursor();
}

void drawComparisonScreen() {
  drawSettings();
  drawTimes();
  drawPatternBoxes();
  drawMmxRequests();
}

void showLogNote() {
  constexpr auto column = static_cast<uint8_t>((80 - LOG_NOT_WRITTEN.length) / 2);
  printAt(LOG_NOTE_ROW, column, LOG_NOT_WRITTEN);
  paintCells(LOG_NOTE_ROW, column, static_cast<uint8_t>(LOG_NOT_WRITTEN.length),
             ATTRIBUTE_LIGHT_RED);
  parkCursor();
}

void showCheckFileNote() {
  printAt(CHECK_FILE_NOTE_ROW, CHECK_FILE_NOTE_COLUMN, CHECK_FILE);
  printCounted(CHECK_FILE_PATH_LENGTH, state().checkFilePath.data());
  printText(NOT_WRITTEN.dollarText());
  paintCells(CHECK_FILE_NOTE_ROW, CHECK_FILE_NOTE_COLUMN,
             static_cast<uint8_t>(CHECK_FILE.length + CHECK_FILE_PATH_LENGTH + NOT_WRITTEN.length),
             ATTRIBUTE_LIGHT_RED);
  parkCursor();
}

void showPerformance(uint16_t percent) {
  setCursor(11, VALUE_COLUMN);
  printNumber(percent, 3);
  // A four-digit value reaches column 42; a shorter one after it must not
  // leave that digit behind ("100" would read "1000").
  if (percent < 1000) printChar(' ');
  paintCells(11, 40, 2, percent < 100 ? ATTRIBUTE_BLINKING_LIGHT_RED : ATTRIBUTE_BRIGHT_WHITE);
  parkCursor();
}

}  // namespace kelvarin
