/*
 * Turns characters and key names into keystrokes, and keystrokes into the scan code bytes a
 * keyboard would send. Lookups give an empty result for anything unknown, and strokeCodes() joins
 * the make and break sequences of the key and, if needed, of the left shift key.
 */
#include "platform/pc_keys.hpp"

#include <array>
#include <cstdio>
#include <string>

#include "platform/scan_code_table.hpp"

namespace kelvarin::platform {

std::optional<KeyStroke> keyStrokeFor(char c) {
  const auto ch = static_cast<unsigned char>(c);
  // The lowest scan code wins, so '*' resolves to Shift with key 0x09 and not to the keypad key
  // 0x37.
  for (uint8_t scan = 1; scan < SCAN_CODE_TABLE.size(); ++scan) {
    const auto& e = SCAN_CODE_TABLE[scan];
    // Zero marks a table entry without a character, so a zero character must not match it.
    if (e.normal == ch && ch != 0) return KeyStroke{PcKey{scan}, false};
    if (e.shifted == ch && ch != 0) return KeyStroke{PcKey{scan}, true};
  }
  return std::nullopt;
}

std::optional<KeyStroke> keyStrokeFromName(std::string_view name) {
  struct Named {
    std::string_view name;
    PcKey key;
  };
  static constexpr std::array NAMED{
      Named{"Enter", keys::ENTER},
      Named{"Esc", keys::ESC},
      Named{"Up", keys::UP},
      Named{"Down", keys::DOWN},
      Named{"Left", keys::LEFT},
      Named{"Right", keys::RIGHT},
      Named{"PgUp", keys::PAGE_UP},
      Named{"PgDn", keys::PAGE_DOWN},
      Named{"Backspace", keys::BACKSPACE},
      Named{"Tab", keys::TAB},
      Named{"Home", keys::HOME},
      Named{"End", keys::END},
      Named{"Ins", keys::INSERT},
      Named{"Del", keys::DELETE},
      Named{"Space", keys::SPACE},
      Named{"Shift", keys::LEFT_SHIFT},
      Named{"Ctrl", keys::LEFT_CTRL},
      Named{"Alt", keys::LEFT_ALT},
      Named{"KpUp", keys::KEYPAD_UP},
      Named{"KpDown", keys::KEYPAD_DOWN},
      Named{"KpPgUp", keys::KEYPAD_PAGE_UP},
      Named{"KpPgDn", keys::KEYPAD_PAGE_DOWN},
  };
  for (const auto& n : NAMED)
    if (n.name == name) return KeyStroke{n.key, false};
  // The length test lets a lone "F" fall through to the single-character case, where it means the
  // shifted letter.
  if (name.size() >= 2 && name[0] == 'F') {
    int n = 0;
    for (char c : name.substr(1)) {
      if (c < '0' || c > '9') return std::nullopt;
      n = n * 10 + (c - '0');
      if (n > 12) return std::nullopt;  // before a long name overflows the number
    }
    // Only the lower bound can still fail here, as for "F0".
    if (n >= 1 && n <= 12) return KeyStroke{keys::function(n), false};
    return std::nullopt;
  }
  if (name.size() == 1) return keyStrokeFor(name[0]);
  return std::nullopt;
}

std::vector<uint8_t> makeCodes(PcKey key) {
  if (key.extended) return {0xE0, key.scanCode};
  return {key.scanCode};
}

std::vector<uint8_t> breakCodes(PcKey key) {
  // Enter, 0x1C, is released with 0x9C.
  const auto code = static_cast<uint8_t>(key.scanCode | 0x80);
  if (key.extended) return {0xE0, code};
  return {code};
}

// Shift goes down before the key and up after it, so the key is struck while shift is held: 'A'
// gives 2A 1E 9E AA.
std::vector<uint8_t> strokeCodes(KeyStroke stroke) {
  std::vector<uint8_t> codes;
  auto append = [&](const std::vector<uint8_t>& v) {
    codes.insert(codes.end(), v.begin(), v.end());
  };
  if (stroke.shift) append(makeCodes(keys::LEFT_SHIFT));
  append(makeCodes(stroke.key));
  append(breakCodes(stroke.key));
  if (stroke.shift) append(breakCodes(keys::LEFT_SHIFT));
  return codes;
}

}  // namespace kelvarin::platform
