#include "shell/main_menu.hpp"

#include "audio/dsp.hpp"
#include "comparison/live_comparison.hpp"
#include "core/dos_text.hpp"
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

constexpr uint8_t KEY_EXTENDED = 0x00;
constexpr uint8_t KEY_ESC = 0x1B;
constexpr uint8_t KEY_ENTER = 0x0D;
constexpr uint8_t SCAN_UP = 0x48, SCAN_DOWN = 0x50, SCAN_LEFT = 0x4B, SCAN_RIGHT = 0x4D;

// The three pattern columns of the menu lie 16 cells apart.
constexpr uint8_t patternColumn(uint8_t firstColumn, int pattern) {
  return static_cast<uint8_t>(firstColumn + 16 * pattern);
}

constexpr DosText HEADING{"M A I N      M E N U"};
constexpr DosText HEADING_LINE{"────────────────────"};
constexpr DosText BOX_TOP{"┌───────────────┐"};
constexpr DosText SOURCE_ROW{"│ SIGNAL SOURCE:│ "};
constexpr DosText SOURCE_LINE_IN{"/Line-In/"};
constexpr DosText SOURCE_CD{"/CD/"};
constexpr DosText SOURCE_MIC{"/Mic/"};
constexpr DosText VOLUME{",  Vol."};
constexpr DosText BELOW_SOURCE{"├────────┬──────┘"};
constexpr DosText RECORD_ROW{"│ RECORD:│   Pattern-1      │Pattern-2      │Pattern-3"};
constexpr DosText BELOW_RECORD{"├──────┬─┘   ───────────────┼───────────────┼───────────────"};
constexpr DosText PLAY_ROW{"│ PLAY:│     Pattern-1      │Pattern-2      │Pattern-3"};
constexpr DosText BELOW_PLAY{"├──────┴─┐   ───────────────┼───────────────┼───────────────"};
constexpr DosText REMARK_ROW{"│ REMARK:│                  │               │               "};
constexpr DosText BELOW_REMARK{"├────────┴───┐  ────────────┼───────────────┼───────────────"};
constexpr DosText COMPARISON_ROW{"│ COMPARISON:│    No        │     No        │     No "};
constexpr DosText YES{"Yes"};
constexpr DosText BELOW_COMPARISON{"├────────────┴─────┐"};
constexpr DosText PERFORMANCE_ROW{"│ TEST PERFORMANCE │"};
constexpr DosText BELOW_PERFORMANCE{"├──────┬───────────┘"};
constexpr DosText EXIT_ROW{"│ EXIT │"};
constexpr DosText BOX_BOTTOM{"└──────┘"};

const char* sourceName(uint8_t source) {
  switch (static_cast<SignalSource>(source)) {
    case SignalSource::LineIn:
      return SOURCE_LINE_IN.dollarText();
    case SignalSource::Cd:
      return SOURCE_CD.dollarText();
    default:
      return SOURCE_MIC.dollarText();
  }
}

// The name cells of present patterns bright in a RECORD or PLAY row.
void paintPatternNames(uint8_t row, uint8_t presence, uint8_t width) {
  paintCells(row, 25, 47, ATTRIBUTE_LIGHT_GREY);
  for (int k = 0; k < 3; ++k)
    if (presence & (1 << k)) paintCells(row, patternColumn(25, k), width, ATTRIBUTE_BRIGHT_WHITE);
}

void moveHighlight(MenuMove move) {
  SharedState& s = state();
  toggleHighlight();
  s.menuCursor = nextMenuItem(static_cast<uint8_t>(s.menuCursor), move, s.patternPresence);
  toggleHighlight();
}

void moveToExit() {
  toggleHighlight();
  state().menuCursor = static_cast<uint16_t>(MenuItem::Exit);
  toggleHighlight();
}

// Returns only for COMPARISON with no pattern selected, which does nothing.
void enter() {
  SharedState& s = state();
  const auto item = static_cast<MenuItem>(s.menuCursor);
  switch (item) {
    case MenuItem::Exit:
      exitProgram();
    case MenuItem::SignalSource:
      runSignalMonitor();
    case MenuItem::RecordPattern1:
    case MenuItem::RecordPattern2:
    case MenuItem::RecordPattern3:
      recordPattern();
    case MenuItem::PlayPattern1:
    case MenuItem::PlayPattern2:
    case MenuItem::PlayPattern3:
      playPattern();
    case MenuItem::RemarkPattern1:
    case MenuItem::RemarkPattern2:
    case MenuItem::RemarkPattern3:
      editRemark();
    default:
      break;
  }
  toggleHighlight();
  switch (item) {
    case MenuItem::SelectPattern1:
    case MenuItem::SelectPattern2:
    case MenuItem::SelectPattern3:
      s.comparisonSelection ^= static_cast<uint8_t>(
          1 << (s.menuCursor - static_cast<uint16_t>(MenuItem::SelectPattern1)));
      restartPoint();
    case MenuItem::TestPerformance:
      runPerformanceTest();
      clearScreen();
      restartPoint();
    default:  // COMPARISON
      if ((s.comparisonSelection & 7) != 0) runComparison();
      toggleHighlight();
  }
}

}  // namespace

void refreshPatternPresence() {
  SharedState& s = state();
  s.patternPresence = 7;
  for (int k = 0; k < 3; ++k) {
    if (!checkPatternFile(PATTERN_FILE_NAMES[k])) {
      const auto cleared = static_cast<uint8_t>(~(1u << k));
      s.patternPresence &= cleared;
      s.comparisonSelection &= cleared;
    }
  }
}

void drawMainMenu() {
  SharedState& s = state();
  p::dosFlushKeyboard();
  refreshPatternPresence();

  drawTitleRow();
  printAt(4, 29, HEADING.dollarText());
  paintCells(4, 29, 20, ATTRIBUTE_BRIGHT_WHITE);
  printAt(5, 29, HEADING_LINE.dollarText());
  paintCells(5, 29, 20, ATTRIBUTE_BRIGHT_WHITE);

  printAt(8, 12, BOX_TOP.dollarText());
  printAt(9, 12, SOURCE_ROW.dollarText());
  printText(sourceName(s.signalSource));
  printText(VOLUME.dollarText());
  printNumber(s.inputVolume, 2);
  paintCells(9, 29, 27, ATTRIBUTE_BRIGHT_WHITE);
  printAt(10, 12, BELOW_SOURCE.dollarText());

  printAt(11, 12, RECORD_ROW.dollarText());
  paintPatternNames(11, s.patternPresence, 9);
  printAt(12, 12, BELOW_RECORD.dollarText());
  printAt(13, 12, PLAY_ROW.dollarText());
  paintPatternNames(13, s.patternPresence, 9);
  printAt(14, 12, BELOW_PLAY.dollarText());

  printAt(15, 12, REMARK_ROW.dollarText());
  for (int k = 0; k < 3; ++k) {
    const CountedText& remark = s.patternRemarks[k];
    setCursor(15, patternColumn(25, k));
    printCounted(remark.length, remark.characters.data());
  }
  paintPatternNames(15, s.patternPresence, 15);
  printAt(16, 12, BELOW_REMARK.dollarText());

  printAt(17, 12, COMPARISON_ROW.dollarText());
  paintCells(17, 30, 36, ATTRIBUTE_LIGHT_GREY);
  for (int k = 0; k < 3; ++k) {
    if (s.comparisonSelection & (1 << k)) {
      printAt(17, patternColumn(30, k), YES.dollarText());
      paintCells(17, patternColumn(30, k), 3, ATTRIBUTE_BRIGHT_WHITE);
    }
  }
  printAt(18, 12, BELOW_COMPARISON.dollarText());
  printAt(19, 12, PERFORMANCE_ROW.dollarText());
  printAt(20, 12, BELOW_PERFORMANCE.dollarText());
  printAt(21, 12, EXIT_ROW.dollarText());
  printAt(22, 12, BOX_BOTTOM.dollarText());
  parkCursor();
}

void runRestartPoint() {
  resetDsp();  // also stops whatever transfer still runs; the answer does not matter here
  programInput();
  drawMainMenu();
  toggleHighlight();
  runMenuKeyLoop();
}

void runMenuKeyLoop() {
  for (;;) {
    std::optional<p::BiosKey> key;
    while (!(key = p::biosKeyStatus())) {
    }
    // Whatever was typed after this key is dropped, so that nothing acts twice.
    p::dosFlushKeyboard();
    switch (key->character) {
      case KEY_EXTENDED:
        switch (key->scanCode) {
          case SCAN_UP:
            moveHighlight(MenuMove::Up);
            break;
          case SCAN_DOWN:
            moveHighlight(MenuMove::Down);
            break;
          case SCAN_LEFT:
            moveHighlight(MenuMove::Left);
            break;
          case SCAN_RIGHT:
            moveHighlight(MenuMove::Right);
            break;
          default:
            break;
        }
        break;
      case KEY_ESC:
        moveToExit();
        break;
      case KEY_ENTER:
        enter();
        break;
      default:
        break;
    }
  }
}

}  // namespace kelvarin
