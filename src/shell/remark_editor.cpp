#include "shell/remark_editor.hpp"

#include "core/keys.hpp"
#include "core/reentry_points.hpp"
#include "core/shared_state.hpp"
#include "core/text_screen.hpp"
#include "platform/services.hpp"

namespace kelvarin {

namespace p = platform;

namespace {
// What a remark may hold: the printable characters of code page 437's
// lower half, with the house.
constexpr uint8_t FIRST_PRINTABLE = 0x20;
constexpr uint8_t LAST_PRINTABLE = 0x7F;
}  // namespace

void editRemark() {
  SharedState& s = state();
  const int pattern =
      static_cast<int>(s.menuCursor) - static_cast<int>(MenuItem::RemarkPattern1);  // 0..2
  CountedText& remark = s.patternRemarks[pattern];
  const MenuItemCells& cells = menuItemCells(s.menuCursor);
  setCursor(cells.row, cells.column);
  // Printed over itself, the remark leaves the cursor where typing goes on.
  printCounted(remark.length, remark.characters.data());
  for (;;) {
    const p::BiosKey key = p::biosReadKey();
    if (key.character == keys::EXTENDED) continue;  // arrows, function keys and the like
    if (key.character >= FIRST_PRINTABLE && key.character <= LAST_PRINTABLE) {
      if (remark.length == COUNTED_TEXT_CAPACITY) continue;
      remark.characters[remark.length++] = static_cast<char>(key.character);
      p::dosCharacterOutput(key.character);  // in the cell's highlight colours
      continue;
    }
    if (key.character == keys::CARRIAGE_RETURN && key.scanCode == keys::SCAN_MAIN_ENTER) {
      parkCursor();
      menuKeyLoop();
    }
    if (key.scanCode == keys::SCAN_BACKSPACE && remark.length > 0) {
      --remark.length;
      printChar(keys::BACKSPACE);
      printChar(' ');
      printChar(keys::BACKSPACE);
    }
    // Anything else, Esc among them, is ignored: only Enter ends the editing.
  }
}

}  // namespace kelvarin
