/*
 * Checks menu cursor movement, the conversion of text to DOS bytes and the table of highlighted
 * cells against values written out by hand. The navigation tests pass an item number, a move and a
 * bit mask of present patterns to nextMenuItem and look only at the item it returns. One works
 * through chosen cases, the other sweeps the whole input range for a single rule. The tests share
 * no state, so their order does not matter.
 */
#include <gtest/gtest.h>

#include <array>
#include <string_view>

#include "core/dos_text.hpp"
#include "core/main_menu_layout.hpp"
#include "shell/main_menu.hpp"

namespace kelvarin {
namespace {

using enum MenuMove;

// Bit n of the presence mask stands for PLAY item 4 + n, so P3 (bit 2) makes item 6 selectable.
constexpr uint8_t P1 = 1, P2 = 2, P3 = 4;

TEST(MenuNavigation, CasesOfTheMenu) {
  struct Case {
    const char* what;
    uint8_t item;
    MenuMove move;
    uint8_t presence;
    uint8_t expected;
  };
  // Items 1-3, 4-6 and 7-9 form rows of three, so a vertical move normally changes the number by
  // 3. From item 2, Down reaches 5 when P2 is set, but 8 when the mask is 0.
  const Case cases[] = {
      {"no files: Down from RECORD 2 skips PLAY", 2, Down, 0, 8},
      {"Down from RECORD 2 with pattern 2", 2, Down, P2, 5},
      {"Up from REMARK 1 skips an absent PLAY", 7, Up, P2 | P3, 1},
      {"Up from REMARK 3 with pattern 3", 9, Up, P3, 6},
      {"only 3: Left on PLAY 3 stays", 6, Left, P3, 6},
      {"only 3: Right on PLAY 3 stays", 6, Right, P3, 6},
      {"1 and 3: Right on PLAY 1 goes to PLAY 3", 4, Right, P1 | P3, 6},
      {"1 and 3: Right on PLAY 3 back to PLAY 1", 6, Right, P1 | P3, 4},
      {"1 and 3: Left on PLAY 1 goes to PLAY 3", 4, Left, P1 | P3, 6},
      {"all: Left on PLAY 2 goes to PLAY 1", 5, Left, 7, 4},
      {"Up wraps from SIGNAL SOURCE to EXIT", 0, Up, 0, 15},
      {"Down wraps from EXIT to SIGNAL SOURCE", 15, Down, 7, 0},
      {"RECORD row is cyclic to the right", 3, Right, 0, 1},
      {"RECORD row is cyclic to the left", 1, Left, 0, 3},
      {"COMPARISON row has four stops", 13, Right, 0, 10},
      {"COMPARISON start to the left ends on Yes/No 3", 10, Left, 0, 13},
      {"Up from COMPARISON start to REMARK 1", 10, Up, 0, 7},
      {"Up from Yes/No 2 to REMARK 2", 12, Up, 0, 8},
      {"Down from REMARK 3 to Yes/No 3", 9, Down, 0, 13},
      {"Down from Yes/No 1 to TEST PERFORMANCE", 11, Down, 0, 14},
      {"Up from TEST PERFORMANCE to COMPARISON", 14, Up, 0, 10},
      {"SIGNAL SOURCE ignores Left", 0, Left, 7, 0},
      {"TEST PERFORMANCE ignores Right", 14, Right, 7, 14},
      {"EXIT ignores Left", 15, Left, 7, 15},
  };
  for (const Case& c : cases)
    EXPECT_EQ(nextMenuItem(c.item, c.move, c.presence), c.expected) << c.what;
}

// Whatever the files, a move never lands on the PLAY cell of an absent pattern.
TEST(MenuNavigation, NeverLandsOnAnAbsentPattern) {
  for (uint8_t presence = 0; presence < 8; ++presence) {
    for (uint8_t item = 0; item < 16; ++item) {
      // With presence 3, item 6 tests 3 & (1 << 2), which is 0, so it counts as absent.
      const bool itemIsAbsentPlay = item >= 4 && item <= 6 && !(presence & (1 << (item - 4)));
      if (itemIsAbsentPlay) continue;  // not reachable
      for (MenuMove move : {Up, Down, Left, Right}) {
        const uint8_t to = nextMenuItem(item, move, presence);
        // An assertion rather than an expectation: a result outside the 16 items ends the test at
        // once.
        ASSERT_LT(to, 16);
        if (to >= 4 && to <= 6) {
          // The casts make the uint8_t values print as numbers instead of characters.
          EXPECT_TRUE(presence & (1 << (to - 4)))
              << "item " << int(item) << " move " << int(move) << " presence " << int(presence);
        }
      }
    }
  }
}

TEST(DosText, BoxDrawingBecomesCodePage437AndEndsInDollar) {
  constexpr DosText text{"┌─┐│└┘├┤┬┴┼░█ A"};
  // The extra byte takes in the closing dollar, which length leaves out. In the expected literal,
  // the space after \xDB also ends the hex escape, which would otherwise swallow the A.
  const std::string_view bytes(text.dollarText(), text.length + 1);
  EXPECT_EQ(bytes, "\xDA\xC4\xBF\xB3\xC0\xD9\xC3\xB4\xC2\xC1\xC5\xB0\xDB A$");
  static_assert(DosText{"M A I N"}.length == 7);
}

// The highlight table is worked out from the box's texts; these are the
// cells the menu is documented to highlight, item by item.
TEST(MenuLayout, HighlightsLieWhereTheMenuIsDocumentedToHaveThem) {
  // Entries stand in item order, because the loop below uses one index for both tables. A missing
  // entry would be value-initialised, not rejected by the compiler.
  constexpr std::array<MenuItemCells, MENU_ITEM_COUNT> documented{{
      {9, 13, 15},
      {11, 25, 15},
      {11, 41, 15},
      {11, 57, 15},
      {13, 25, 15},
      {13, 41, 15},
      {13, 57, 15},
      {15, 25, 15},
      {15, 41, 15},
      {15, 57, 15},
      {17, 13, 12},
      {17, 30, 3},
      {17, 46, 3},
      {17, 62, 3},
      {19, 13, 18},
      {21, 13, 6},
  }};
  for (size_t item = 0; item < MENU_ITEM_COUNT; ++item) {
    SCOPED_TRACE(item);
    EXPECT_EQ(MENU_ITEM_TABLE[item], documented[item]);
  }
}

}  // namespace
}  // namespace kelvarin
