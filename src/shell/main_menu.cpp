#include "shell/main_menu.hpp"

#include <array>
#include <string_view>

#include "audio/dsp.hpp"
#include "comparison/live_comparison.hpp"
#include "core/dos_text.hpp"
#include "core/keys.hpp"
#include "core/main_menu_layout.hpp"
#include "core/reentry_points.hpp"
#include "core/shared_state.hpp"
#include "core/text_screen.hpp"
#include "monitor/signal_monitor.hpp"
#include "patterns/pattern_files.hpp"
#include "patterns/recording.hpp"
#include "perftest/performance_test.hpp"
#include "platform/services.hpp"
#include "shell/program.hpp"
#include "shell/remark_editor.hpp"

namespace kelvarin {

namespace p = platform;

namespace {

constexpr DosText HEADING{"M A I N      M E N U"};
constexpr DosText HEADING_LINE{"────────────────────"};
constexpr DosText SOURCE_LINE_IN{"/Line-In/"};
constexpr DosText SOURCE_CD{"/CD/"};
constexpr DosText SOURCE_MIC{"/Mic/"};
constexpr DosText VOLUME{",  Vol."};

constexpr uint8_t boxRowOf(MenuItem item) {
  return menuItemCells(item).row;
}
constexpr Cell HEADING_CELL{4, 29};
constexpr Cell HEADING_LINE_CELL{5, 29};
// The source and the volume follow the SIGNAL SOURCE text; the bright cells
// begin one before them.
constexpr Cell SOURCE_VALUE_CELL{
    boxRowOf(MenuItem::SignalSource),
    static_cast<uint8_t>(MENU_BOX_COLUMN + menu_text::SOURCE_ROW.length)};
constexpr Cell SOURCE_BRIGHT_CELL{SOURCE_VALUE_CELL.row,
                                  static_cast<uint8_t>(SOURCE_VALUE_CELL.column - 1)};
constexpr uint8_t SOURCE_BRIGHT_CELLS = 27;
// A RECORD, PLAY or REMARK row: the cells of its three pattern columns, and
// the "Pattern-N" of RECORD and PLAY.
constexpr auto PATTERN_ROW_CELLS =
    static_cast<uint8_t>(3 * menu_layout::PATTERN_COLUMN_SPACING - 1);
constexpr auto PATTERN_NAME_CELLS = static_cast<uint8_t>(std::string_view("Pattern-1").size());
// The COMPARISON row is painted grey from its first Yes/No cell on.
constexpr uint8_t SELECTION_ROW_CELLS = 36;

const char* sourceName(SignalSource source) {
  switch (source) {
    case SignalSource::LineIn:
      return SOURCE_LINE_IN.dollarText();
    case SignalSource::Cd:
      return SOURCE_CD.dollarText();
    default:
      return SOURCE_MIC.dollarText();
  }
}

// The first `width` cells of the present patterns' items bright in the row
// of `first` (pattern 1's item), the rest of the row grey.
void paintPatternNames(MenuItem first, uint8_t presence, uint8_t width) {
  // Greying the full row first takes the brightness from patterns that have gone. Bit k of
  // `presence` stands for pattern k + 1, so a value of 5 brightens patterns 1 and 3.
  const MenuItemCells& row = menuItemCells(first);
  paintCells(row.row, row.column, PATTERN_ROW_CELLS, ATTRIBUTE_LIGHT_GREY);
  for (int k = 0; k < 3; ++k) {
    const MenuItemCells& item = menuItemCells(patternItem(first, k));
    if (presence & (1 << k)) paintCells(item.row, item.column, width, ATTRIBUTE_BRIGHT_WHITE);
  }
}

void drawHeading() {
  printAt(HEADING_CELL, HEADING);
  paintCells(HEADING_CELL, static_cast<uint8_t>(HEADING.length), ATTRIBUTE_BRIGHT_WHITE);
  printAt(HEADING_LINE_CELL, HEADING_LINE);
  paintCells(HEADING_LINE_CELL, static_cast<uint8_t>(HEADING_LINE.length), ATTRIBUTE_BRIGHT_WHITE);
}

void drawBox() {
  for (size_t i = 0; i < MENU_BOX.size(); ++i)
    printAt(static_cast<uint8_t>(MENU_BOX_TOP_ROW + i), MENU_BOX_COLUMN, MENU_BOX[i].dollarText);
}

void drawSource() {
  const SharedState& s = state();
  setCursor(SOURCE_VALUE_CELL);
  printText(sourceName(s.signalSource));
  printText(VOLUME.dollarText());
  printNumber(s.inputVolume, 2);
  paintCells(SOURCE_BRIGHT_CELL, SOURCE_BRIGHT_CELLS, ATTRIBUTE_BRIGHT_WHITE);
}

// Only the remark's own characters are printed, so the cells after them keep the blanks of
// drawBox, which must have run before. The remark of an absent pattern is printed too, but stays
// grey.
void drawRemarks() {
  const SharedState& s = state();
  for (int k = 0; k < 3; ++k) {
    const CountedText& remark = s.patternRemarks[k];
    const MenuItemCells& item = menuItemCells(patternItem(MenuItem::RemarkPattern1, k));
    setCursor(item.row, item.column);
    printCounted(remark.length, remark.characters.data());
  }
  paintPatternNames(MenuItem::RemarkPattern1, s.patternPresence, COUNTED_TEXT_CAPACITY);
}

// "Yes" over the "No" of every selected pattern.
void drawSelection() {
  const SharedState& s = state();
  const MenuItemCells& row = menuItemCells(MenuItem::SelectPattern1);
  paintCells(row.row, row.column, SELECTION_ROW_CELLS, ATTRIBUTE_LIGHT_GREY);
  for (int k = 0; k < 3; ++k) {
    if (s.comparisonSelection & (1 << k)) {
      const MenuItemCells& item = menuItemCells(patternItem(MenuItem::SelectPattern1, k));
      printAt(item.row, item.column, menu_text::YES);
      paintCells(item.row, item.column, item.width, ATTRIBUTE_BRIGHT_WHITE);
    }
  }
}

void moveHighlight(MenuMove move) {
  SharedState& s = state();
  // The first toggle must see the old menuCursor and the second the new one; with the order
  // changed, the old item would stay highlighted.
  toggleHighlight();
  s.menuCursor = static_cast<MenuItem>(
      nextMenuItem(static_cast<uint8_t>(s.menuCursor), move, s.patternPresence));
  toggleHighlight();
}

void moveToExit() {
  toggleHighlight();
  state().menuCursor = MenuItem::Exit;
  toggleHighlight();
}

// Enter's actions of the menu's own. Each turns the highlight off first;
// COMPARISON with no pattern selected does nothing and turns it on again.
void startComparison() {
  toggleHighlight();
  if ((state().comparisonSelection & 7) != 0) runComparison();
  toggleHighlight();
}

[[noreturn]] void toggleSelection() {
  SharedState& s = state();
  toggleHighlight();
  // Valid only while the cursor is on one of the three selection items, whose distance from
  // SelectPattern1 is the bit number. On the third, 1 << 2 turns a selection of 3 into 7, and
  // another Enter turns it back into 3.
  s.comparisonSelection ^= static_cast<uint8_t>(
      1 << (static_cast<int>(s.menuCursor) - static_cast<int>(MenuItem::SelectPattern1)));
  restartPoint();
}

[[noreturn]] void testPerformance() {
  toggleHighlight();
  runPerformanceTest();
  // drawMainMenu does not call clearScreen itself, so the test's screen is cleared before the menu
  // comes back.
  clearScreen();
  restartPoint();
}

// What Enter does on each item, in MenuItem order. Every action but
// startComparison ends at a re-entry point.
constexpr std::array<void (*)(), MENU_ITEM_COUNT> MENU_ACTIONS{
    runSignalMonitor, recordPattern,   recordPattern,   recordPattern,
    playPattern,      playPattern,     playPattern,     editRemark,
    editRemark,       editRemark,      startComparison, toggleSelection,
    toggleSelection,  toggleSelection, testPerformance, exitProgram,
};

void enter() {
  // The actions take no argument, so one shared by several items has to find its pattern in the
  // state, as toggleSelection does. An entry left out at the end of MENU_ACTIONS would compile and
  // be a null pointer here.
  MENU_ACTIONS[menuItemIndex(state().menuCursor)]();
}

}  // namespace

void refreshPatternPresence() {
  SharedState& s = state();
  // Starts with all three patterns present and clears bit k in both masks when a file fails its
  // check. If the second fails, `cleared` is 0xFD: presence goes from 7 to 5 and a selection of 3
  // becomes 1. Selection bits are never set here, so a pattern whose file comes back has to be
  // selected again.
  s.patternPresence = 7;
  for (int k = 0; k < 3; ++k) {
    if (!checkPatternFile(PATTERN_FILE_NAMES[k])) {
      const auto cleared = static_cast<uint8_t>(~(1u << k));
      s.patternPresence &= cleared;
      s.comparisonSelection &= cleared;
    }
  }
}

// Presence is refreshed before anything is drawn, because the colours and the selection depend on
// it. The box comes before the values, since its blanks and "No" texts would overwrite them. The
// highlight is left to the caller.
void drawMainMenu() {
  SharedState& s = state();
  p::dosFlushKeyboard();
  refreshPatternPresence();

  drawTitleRow();
  drawHeading();
  drawBox();
  drawSource();
  paintPatternNames(MenuItem::RecordPattern1, s.patternPresence, PATTERN_NAME_CELLS);
  paintPatternNames(MenuItem::PlayPattern1, s.patternPresence, PATTERN_NAME_CELLS);
  drawRemarks();
  drawSelection();
  parkCursor();
}

void runRestartPoint() {
  resetDsp();  // also stops whatever transfer still runs; the answer does not matter here
  programInput();
  drawMainMenu();
  // The highlight goes on after the drawing, which paints whole pattern rows in plain attributes
  // and would wipe it.
  toggleHighlight();
  runMenuKeyLoop();
}

void runMenuKeyLoop() {
  for (;;) {
    std::optional<p::BiosKey> key;
    // Polls until a key is waiting. The BIOS key status reports a key without taking it from the
    // buffer, so the flush below also consumes this one; without it the next pass would act on the
    // same key again.
    while (!(key = p::biosKeyStatus())) {
    }
    // Whatever was typed after this key is dropped, so that nothing acts twice.
    p::dosFlushKeyboard();
    switch (key->character) {
      case keys::EXTENDED:
        switch (key->scanCode) {
          case keys::SCAN_UP:
            moveHighlight(MenuMove::Up);
            break;
          case keys::SCAN_DOWN:
            moveHighlight(MenuMove::Down);
            break;
          case keys::SCAN_LEFT:
            moveHighlight(MenuMove::Left);
            break;
          case keys::SCAN_RIGHT:
            moveHighlight(MenuMove::Right);
            break;
          default:
            break;
        }
        break;
      // Esc does not leave the program: it only puts the cursor on EXIT, and Enter has to follow.
      case keys::ESC:
        moveToExit();
        break;
      case keys::CARRIAGE_RETURN:
        enter();
        break;
      default:
        break;
    }
  }
}

}  // namespace kelvarin
