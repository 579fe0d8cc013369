#pragma once
// Keys of a PC/AT keyboard (US layout) and their scan codes in set 1. A key
// pressed sends its make code, released the same code with bit 7 set; the
// grey keys of the enhanced keyboard send 0xE0 before either.
#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

namespace kelvarin::platform {

struct PcKey {
  uint8_t scanCode = 0;
  bool extended = false;  // sent with the 0xE0 prefix
  friend constexpr bool operator==(PcKey, PcKey) = default;
};

namespace keys {
inline constexpr PcKey ESC{0x01}, BACKSPACE{0x0E}, TAB{0x0F}, ENTER{0x1C}, LEFT_CTRL{0x1D},
    LEFT_SHIFT{0x2A}, RIGHT_SHIFT{0x36}, LEFT_ALT{0x38}, SPACE{0x39}, CAPS_LOCK{0x3A};
inline constexpr PcKey UP{0x48, true}, DOWN{0x50, true}, LEFT{0x4B, true}, RIGHT{0x4D, true},
    PAGE_UP{0x49, true}, PAGE_DOWN{0x51, true}, HOME{0x47, true}, END{0x4F, true},
    INSERT{0x52, true}, DELETE{0x53, true};
inline constexpr PcKey KEYPAD_UP{0x48}, KEYPAD_DOWN{0x50}, KEYPAD_PAGE_UP{0x49},
    KEYPAD_PAGE_DOWN{0x51};
constexpr PcKey function(int n) {  // F1..F12
  return n <= 10 ? PcKey{static_cast<uint8_t>(0x3A + n)}
                 : PcKey{static_cast<uint8_t>(n == 11 ? 0x57 : 0x58)};
}
}  // namespace keys

// A key with the shift state that produces a given character.
struct KeyStroke {
  PcKey key;
  bool shift = false;
};

// The key that types `c` on a US keyboard; nothing for characters it has not.
std::optional<KeyStroke> keyStrokeFor(char c);

// "Enter", "Esc", "Up", "Down", "Left", "Right", "PgUp", "PgDn", "Backspace",
// "Tab", "Home", "End", "Ins", "Del", "Space", "Shift", "Ctrl", "Alt", "F1".."F12",
// or one printable character.
std::optional<KeyStroke> keyStrokeFromName(std::string_view name);

std::vector<uint8_t> makeCodes(PcKey key);
std::vector<uint8_t> breakCodes(PcKey key);
// Make and break of the key, wrapped in the shift key when needed.
std::vector<uint8_t> strokeCodes(KeyStroke stroke);

}  // namespace kelvarin::platform
