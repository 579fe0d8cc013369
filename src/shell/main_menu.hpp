#pragma once
// The main menu: sixteen items in a box, moved between with the arrow keys,
// Esc to EXIT, Enter to start an action. Every action ends at one of the
// re-entry points of reentry_points.hpp.
#include <array>
#include <cstdint>

#include "core/shared_state.hpp"

namespace kelvarin {

enum class MenuMove : uint8_t { Up, Down, Left, Right };

// One step of the navigation table: the first candidate whose pattern is
// present wins; a candidate with no pattern condition always holds.
struct MenuCandidate {
  uint8_t item;
  uint8_t presenceBit;  // 0: unconditional; else bit 1, 2 or 4 of patternPresence
};
struct MenuStep {
  std::array<MenuCandidate, 3> candidates;
};

namespace menu_steps {
constexpr uint8_t P1 = 1, P2 = 2, P3 = 4;
constexpr MenuStep to(uint8_t item) {
  return {{{{item, 0}, {item, 0}, {item, 0}}}};
}
constexpr MenuStep either(uint8_t item, uint8_t bit, uint8_t otherwise) {
  return {{{{item, bit}, {otherwise, 0}, {otherwise, 0}}}};
}
constexpr MenuStep firstOf(uint8_t a, uint8_t bitA, uint8_t b, uint8_t bitB, uint8_t otherwise) {
  return {{{{a, bitA}, {b, bitB}, {otherwise, 0}}}};
}
}  // namespace menu_steps

// Per item: Up, Down, Left, Right. PLAY cells of absent patterns are skipped.
inline constexpr std::array<std::array<MenuStep, 4>, MENU_ITEM_COUNT> MENU_NAVIGATION = [] {
  using namespace menu_steps;
  return std::array<std::array<MenuStep, 4>, MENU_ITEM_COUNT>{{
      /* 0 SIGNAL SOURCE */ {to(15), to(1), to(0), to(0)},
      /* 1 RECORD 1 */ {to(0), either(4, P1, 7), to(3), to(2)},
      /* 2 RECORD 2 */ {to(0), either(5, P2, 8), to(1), to(3)},
      /* 3 RECORD 3 */ {to(0), either(6, P3, 9), to(2), to(1)},
      /* 4 PLAY 1 */ {to(1), to(7), firstOf(6, P3, 5, P2, 4), firstOf(5, P2, 6, P3, 4)},
      /* 5 PLAY 2 */ {to(2), to(8), firstOf(4, P1, 6, P3, 5), firstOf(6, P3, 4, P1, 5)},
      /* 6 PLAY 3 */ {to(3), to(9), firstOf(5, P2, 4, P1, 6), firstOf(4, P1, 5, P2, 6)},
      /* 7 REMARK 1 */ {either(4, P1, 1), to(11), to(9), to(8)},
      /* 8 REMARK 2 */ {either(5, P2, 2), to(12), to(7), to(9)},
      /* 9 REMARK 3 */ {either(6, P3, 3), to(13), to(8), to(7)},
      /* 10 COMPARISON */ {to(7), to(14), to(13), to(11)},
      /* 11 Yes/No 1 */ {to(7), to(14), to(10), to(12)},
      /* 12 Yes/No 2 */ {to(8), to(14), to(11), to(13)},
      /* 13 Yes/No 3 */ {to(9), to(14), to(12), to(10)},
      /* 14 TEST PERFORMANCE */ {to(10), to(15), to(14), to(14)},
      /* 15 EXIT */ {to(14), to(0), to(15), to(15)},
  }};
}();

constexpr uint8_t nextMenuItem(uint8_t item, MenuMove move, uint8_t presence) {
  const MenuStep& step = MENU_NAVIGATION[item % MENU_ITEM_COUNT][static_cast<uint8_t>(move)];
  for (const MenuCandidate& c : step.candidates)
    if (c.presenceBit == 0 || (presence & c.presenceBit) != 0) return c.item;
  return item;
}

// Draws the whole menu over what is on the screen (flushes the keyboard and
// refreshes the pattern presence first).
void drawMainMenu();
// patternPresence from the three pattern files; absent patterns leave the
// comparison selection.
void refreshPatternPresence();

// The restart point once the unwinding has brought the stack back: DSP
// reset, input programmed, menu redrawn with its highlight, then the key loop.
[[noreturn]] void runRestartPoint();
// The key loop itself, entered with the menu on the screen.
[[noreturn]] void runMenuKeyLoop();

}  // namespace kelvarin
