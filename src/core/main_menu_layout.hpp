#pragma once
// The main menu's box as one table: its rows of text from MENU_BOX_TOP_ROW
// down, and the items each row holds. Where the highlight of an item lies
// follows from the row's text: MENU_ITEM_TABLE, the highlight table of the
// shared record, is worked out from this table when the program is built.
#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "core/dos_text.hpp"

namespace kelvarin {

enum class MenuItem : uint16_t {
  SignalSource = 0,
  RecordPattern1 = 1,
  RecordPattern2 = 2,
  RecordPattern3 = 3,
  PlayPattern1 = 4,
  PlayPattern2 = 5,
  PlayPattern3 = 6,
  RemarkPattern1 = 7,
  RemarkPattern2 = 8,
  RemarkPattern3 = 9,
  Comparison = 10,
  SelectPattern1 = 11,
  SelectPattern2 = 12,
  SelectPattern3 = 13,
  TestPerformance = 14,
  Exit = 15,
};
inline constexpr size_t MENU_ITEM_COUNT = 16;

// The cells the highlight of a main-menu item covers.
struct MenuItemCells {
  uint8_t row;
  uint8_t column;
  uint8_t width;
  friend constexpr bool operator==(const MenuItemCells&, const MenuItemCells&) = default;
};

inline constexpr uint8_t MENU_BOX_TOP_ROW = 8;
inline constexpr uint8_t MENU_BOX_COLUMN = 12;

namespace menu_text {
inline constexpr DosText BOX_TOP{"┌───────────────┐"};
inline constexpr DosText SOURCE_ROW{"│ SIGNAL SOURCE:│ "};
inline constexpr DosText BELOW_SOURCE{"├────────┬──────┘"};
inline constexpr DosText RECORD_ROW{"│ RECORD:│   Pattern-1      │Pattern-2      │Pattern-3"};
inline constexpr DosText BELOW_RECORD{
    "├──────┬─┘   ───────────────┼───────────────┼───────────────"};
inline constexpr DosText PLAY_ROW{"│ PLAY:│     Pattern-1      │Pattern-2      │Pattern-3"};
inline constexpr DosText BELOW_PLAY{"├──────┴─┐   ───────────────┼───────────────┼───────────────"};
inline constexpr DosText REMARK_ROW{"│ REMARK:│                  │               │               "};
inline constexpr DosText BELOW_REMARK{
    "├────────┴───┐  ────────────┼───────────────┼───────────────"};
inline constexpr DosText COMPARISON_ROW{"│ COMPARISON:│    No        │     No        │     No "};
inline constexpr DosText BELOW_COMPARISON{"├────────────┴─────┐"};
inline constexpr DosText PERFORMANCE_ROW{"│ TEST PERFORMANCE │"};
inline constexpr DosText BELOW_PERFORMANCE{"├──────┬───────────┘"};
inline constexpr DosText EXIT_ROW{"│ EXIT │"};
inline constexpr DosText BOX_BOTTOM{"└──────┘"};
// What a selected pattern's COMPARISON cell reads instead of "No ".
inline constexpr DosText YES{"Yes"};
}  // namespace menu_text

// How far an item's highlight reaches in its row:
enum class MenuHighlight : uint8_t {
  Label,          // from the bar before `label` to the bar after it
  PatternColumn,  // one column of the RECORD row's patterns, from its name on
  Selection,      // the `pattern`th "No" of its row, as wide as "Yes"
};
struct MenuItemPlace {
  MenuItem item = MenuItem::SignalSource;
  MenuHighlight highlight = MenuHighlight::Label;
  std::string_view label = {};
  uint8_t pattern = 0;  // 0..2
};
struct MenuBoxRow {
  const char* dollarText = nullptr;
  std::array<MenuItemPlace, 4> items = {};
  uint8_t itemCount = 0;
};

namespace menu_layout {
constexpr MenuBoxRow row(const char* text) {
  return {text, {}, 0};
}
constexpr MenuBoxRow labelled(const char* text, MenuItem item, std::string_view label) {
  return {text, {{{item, MenuHighlight::Label, label, 0}}}, 1};
}
// The three items of pattern 1, 2 and 3, from `first` on.
constexpr MenuBoxRow patterns(const char* text, MenuItem first, MenuHighlight highlight) {
  MenuBoxRow r{text, {}, 0};
  for (uint8_t k = 0; k < 3; ++k)
    r.items[r.itemCount++] = {static_cast<MenuItem>(static_cast<int>(first) + k), highlight, {}, k};
  return r;
}
// `item` at its label, before the row's other items.
constexpr MenuBoxRow after(MenuItem item, std::string_view label, MenuBoxRow r) {
  for (uint8_t i = r.itemCount; i > 0; --i) r.items[i] = r.items[i - 1];
  r.items[0] = {item, MenuHighlight::Label, label, 0};
  ++r.itemCount;
  return r;
}
}  // namespace menu_layout

inline constexpr std::array<MenuBoxRow, 15> MENU_BOX = [] {
  using namespace menu_text;
  using namespace menu_layout;
  using enum MenuHighlight;
  return std::array<MenuBoxRow, 15>{
      row(BOX_TOP.dollarText()),
      labelled(SOURCE_ROW.dollarText(), MenuItem::SignalSource, "SIGNAL SOURCE:"),
      row(BELOW_SOURCE.dollarText()),
      patterns(RECORD_ROW.dollarText(), MenuItem::RecordPattern1, PatternColumn),
      row(BELOW_RECORD.dollarText()),
      patterns(PLAY_ROW.dollarText(), MenuItem::PlayPattern1, PatternColumn),
      row(BELOW_PLAY.dollarText()),
      patterns(REMARK_ROW.dollarText(), MenuItem::RemarkPattern1, PatternColumn),
      row(BELOW_REMARK.dollarText()),
      after(MenuItem::Comparison, "COMPARISON:",
            patterns(COMPARISON_ROW.dollarText(), MenuItem::SelectPattern1, Selection)),
      row(BELOW_COMPARISON.dollarText()),
      labelled(PERFORMANCE_ROW.dollarText(), MenuItem::TestPerformance, "TEST PERFORMANCE"),
      row(BELOW_PERFORMANCE.dollarText()),
      labelled(EXIT_ROW.dollarText(), MenuItem::Exit, "EXIT"),
      row(BOX_BOTTOM.dollarText()),
  };
}();

namespace menu_layout {
inline constexpr char BAR = static_cast<char>(cp437Byte(U'│'));

// The row's text without its "$".
constexpr std::string_view textOf(const MenuBoxRow& r) {
  return std::string_view(r.dollarText, std::string_view(r.dollarText).find('$'));
}
constexpr uint8_t screenColumn(size_t index) {
  return static_cast<uint8_t>(MENU_BOX_COLUMN + index);
}
constexpr const MenuBoxRow& rowHolding(MenuItem item) {
  for (const MenuBoxRow& r : MENU_BOX)
    for (uint8_t i = 0; i < r.itemCount; ++i)
      if (r.items[i].item == item) return r;
  throw "the item is in no row";
}
// The columns of the three patterns: where the RECORD row names them.
inline constexpr std::array<uint8_t, 3> PATTERN_COLUMNS = [] {
  const std::string_view record = textOf(rowHolding(MenuItem::RecordPattern1));
  return std::array<uint8_t, 3>{screenColumn(record.find("Pattern-1")),
                                screenColumn(record.find("Pattern-2")),
                                screenColumn(record.find("Pattern-3"))};
}();
inline constexpr uint8_t PATTERN_COLUMN_SPACING = PATTERN_COLUMNS[1] - PATTERN_COLUMNS[0];
static_assert(PATTERN_COLUMNS[2] - PATTERN_COLUMNS[1] == PATTERN_COLUMN_SPACING);

constexpr MenuItemCells cellsOf(const MenuBoxRow& r, uint8_t boxRow, const MenuItemPlace& place) {
  const std::string_view text = textOf(r);
  const auto row = static_cast<uint8_t>(MENU_BOX_TOP_ROW + boxRow);
  switch (place.highlight) {
    case MenuHighlight::Label: {
      const size_t at = text.find(place.label);
      const size_t first = text.rfind(BAR, at) + 1;
      return {row, screenColumn(first), static_cast<uint8_t>(text.find(BAR, at) - first)};
    }
    case MenuHighlight::PatternColumn:
      return {row, PATTERN_COLUMNS[place.pattern],
              static_cast<uint8_t>(PATTERN_COLUMN_SPACING - 1)};
    case MenuHighlight::Selection: {
      size_t at = text.find("No");
      for (uint8_t k = 0; k < place.pattern; ++k) at = text.find("No", at + 1);
      return {row, screenColumn(at), static_cast<uint8_t>(menu_text::YES.length)};
    }
  }
  return {};
}
}  // namespace menu_layout

// By MenuItem: the cells of each item's highlight.
inline constexpr std::array<MenuItemCells, MENU_ITEM_COUNT> MENU_ITEM_TABLE = [] {
  std::array<MenuItemCells, MENU_ITEM_COUNT> table{};
  std::array<bool, MENU_ITEM_COUNT> placed{};
  for (uint8_t r = 0; r < MENU_BOX.size(); ++r) {
    for (uint8_t i = 0; i < MENU_BOX[r].itemCount; ++i) {
      const MenuItemPlace& place = MENU_BOX[r].items[i];
      const auto index = static_cast<size_t>(place.item);
      if (placed[index]) throw "an item is placed twice";
      placed[index] = true;
      table[index] = menu_layout::cellsOf(MENU_BOX[r], r, place);
    }
  }
  for (bool p : placed)
    if (!p) throw "an item has no place in the box";
  return table;
}();

// The item's place in the menu's tables; the cursor never leaves them.
constexpr size_t menuItemIndex(MenuItem item) {
  return static_cast<size_t>(item) % MENU_ITEM_COUNT;
}
constexpr const MenuItemCells& menuItemCells(MenuItem item) {
  return MENU_ITEM_TABLE[menuItemIndex(item)];
}
// The item of pattern 0..2 in the row that `first`, pattern 1's, begins.
constexpr MenuItem patternItem(MenuItem first, int pattern) {
  return static_cast<MenuItem>(static_cast<int>(first) + pattern);
}

}  // namespace kelvarin
