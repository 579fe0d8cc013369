/*
 * Turns raw keyboard scan codes into BIOS character and scan-code pairs and queues them in a ring.
 * handleScanCode keeps the prefix and modifier state that translate reads, so codes must arrive in
 * the order the keyboard sent them. A press that translates goes to push; peek leaves the oldest
 * key in place, take removes it.
 */
#include "platform/bios_keyboard.hpp"

#include "platform/scan_code_table.hpp"

namespace kelvarin::platform {

namespace {
constexpr uint8_t F1 = 0x3B, F10 = 0x44, F11 = 0x57, F12 = 0x58;
}

void BiosKeyboard::push(BiosKey key) {
  // One slot stays unused, as a full ring would otherwise have equal indexes like an empty one.
  const size_t next = (tail_ + 1) % RING;
  if (next == head_) return;  // buffer full: the real BIOS beeps and drops the key
  ring_[tail_] = key;
  tail_ = next;
}

std::optional<BiosKey> BiosKeyboard::peek() const {
  if (empty()) return std::nullopt;
  return ring_[head_];
}

std::optional<BiosKey> BiosKeyboard::take() {
  auto key = peek();
  if (key) head_ = (head_ + 1) % RING;
  return key;
}

std::optional<BiosKey> BiosKeyboard::translate(uint8_t make, bool extended) const {
  if (extended) {
    // Grey keys: the standard services hand them over with character 0 (the
    // cursor block) or as their keypad twins.
    if (make == 0x1C) return BiosKey{static_cast<uint8_t>(control_ ? 0x0A : 0x0D), 0x1C};
    if (make == 0x35) return BiosKey{'/', 0x35};
    if (make >= 0x47 && make <= 0x53) return BiosKey{0, make};
    return std::nullopt;
  }
  if (make >= F1 && make <= F10) {
    const uint8_t n = make - F1;
    // Alt wins over Ctrl and Ctrl over Shift: Shift+F3 has make 0x3D, so n is 2 and the scan code
    // 0x56.
    const uint8_t scan = alt_ ? 0x68 + n : control_ ? 0x5E + n : shift() ? 0x54 + n : make;
    return BiosKey{0, scan};
  }
  if (make == F11 || make == F12) {
    const uint8_t n = make == F11 ? 0 : 1;
    const uint8_t scan = alt_ ? 0x8B + n : control_ ? 0x89 + n : shift() ? 0x87 + n : 0x85 + n;
    return BiosKey{0, scan};
  }
  // Num Lock is ignored, so the keypad gives cursor keys, not digits; its minus (0x4A) and plus
  // (0x4E) go on to the table.
  if (make >= 0x47 && make <= 0x53 && make != 0x4A && make != 0x4E) return BiosKey{0, make};
  if (make >= SCAN_CODE_TABLE.size()) return std::nullopt;
  const auto& e = SCAN_CODE_TABLE[make];
  if (e.normal == 0 && e.shifted == 0) return std::nullopt;
  if (alt_) return BiosKey{0, make};
  if (control_) {
    if (e.control == 0) return std::nullopt;
    return BiosKey{e.control, make};
  }
  bool shifted = shift();
  // Caps Lock inverts Shift for letters only, so both together give the normal character.
  if (e.letter && capsLock_) shifted = !shifted;
  const uint8_t ch = shifted ? e.shifted : e.normal;
  if (ch == 0) return BiosKey{0, make};  // Shift+Tab
  return BiosKey{ch, make};
}

void BiosKeyboard::handleScanCode(uint8_t code) {
  if (code == 0xE0 || code == 0xE1) {
    extendedPrefix_ = true;
    return;
  }
  const bool extended = extendedPrefix_;
  // The prefix covers just the one code after it, so it is cleared before the returns below.
  extendedPrefix_ = false;
  const bool release = code & 0x80;
  const uint8_t make = code & 0x7F;
  switch (make) {
    case 0x2A:
      if (!extended) leftShift_ = !release;  // E0 2A is a fake shift of the grey keys
      return;
    case 0x36:
      if (!extended) rightShift_ = !release;
      return;
    case 0x1D:
      control_ = !release;
      return;
    case 0x38:
      alt_ = !release;
      return;
    case 0x3A:
      if (!release) capsLock_ = !capsLock_;
      return;
    case 0x45:  // Num Lock / Pause
    case 0x46:  // Scroll Lock / Break
      return;
    default:
      break;
  }
  if (release) return;
  if (auto key = translate(make, extended)) push(*key);
}

}  // namespace kelvarin::platform
