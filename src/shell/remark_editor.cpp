#include "shell/remark_editor.hpp"

#include "core/reentry_points.hpp"
#include "core/shared_state.hpp"
#include "core/text_screen.hpp"
#include "platform/services.hpp"

namespace kelvarin {

namespace p = platform;

namespace {
constexpr uint8_t REMARK_CAPACITY = 15;
constexpr uint8_t CHARACTER_BACKSPACE = 0x08;
constexpr uint8_t CHARACTER_CARRIAGE_RETURN = 0x0D;
constexpr uint8_t SCAN_MAIN_ENTER = 0x1C;
constexpr uint8_t SCAN_BACKSPACE = 0x0E;
}  // namespace

void editRemark() {
  SharedState& s = state();
  const int pattern = s.menuCursor - static_cast<uint16_t>(MenuItem::RemarkPattern1);  // 0..2
  CountedText& remark = s.patternRemarks[pattern];
  setCursor(15, static_cast<uint8_t>(25 + 16 * pattern));
  // Printed over itself, the remark leaves the cursor where typing goes on.
  printCounted(remark.length, remark.characters.data());
  for (;;) {
    const p::BiosKey key = p::biosReadKey();
    if (key.character == 0) continue;  // arrows, function keys and the like
    if (key.character >= 0x20 && key.character <= 0x7F) {
      if (remark.length == REMARK_CAPACITY) continue;
      remark.characters[remark.length++] = static_cast<char>(key.character);
      p::dosCharacterOutput(key.character);  // in the cell's highlight colours
      continue;
    }
    if (key.character == CHARACTER_CARRIAGE_RETURN && key.scanCode == SCAN_MAIN_ENTER) {
      parkCursor();
      menuKeyLoop();
    }
    if (key.scanCode == SCAN_BACKSPACE && remark.length > 0) {
      --remark.length;
      printChar(CHARACTER_BACKSPACE);
      printChar(' ');
      printChar(CHARACTER_BACKSPACE);
    }
    // Anything else, Esc among them, is ignored: only Enter ends the editing.
  }
}

}  // namespace kelvarin
