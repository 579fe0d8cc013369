#pragma once
// What the BIOS makes of each make code of set 1 on a US keyboard: the
// character for no modifier, Shift, Ctrl and Alt (0 where the key gives an
// extended code with character 0).
#include <array>
#include <cstdint>

namespace kelvarin::platform {

struct ScanCodeEntry {
  uint8_t normal = 0;
  uint8_t shifted = 0;
  uint8_t control = 0;
  bool letter = false;  // Caps Lock swaps normal and shifted
};

inline constexpr std::array<ScanCodeEntry, 0x59> SCAN_CODE_TABLE = [] {
  std::array<ScanCodeEntry, 0x59> t{};
  auto row = [&](uint8_t first, const char* normal, const char* shifted) {
    for (uint8_t i = 0; normal[i]; ++i) {
      auto& e = t[first + i];
      e.normal = static_cast<uint8_t>(normal[i]);
      e.shifted = static_cast<uint8_t>(shifted[i]);
      e.letter = normal[i] >= 'a' && normal[i] <= 'z';
      if (e.letter) e.control = static_cast<uint8_t>(normal[i] - 'a' + 1);
    }
  };
  row(0x02, "1234567890-=", "!@#$%^&*()_+");
  row(0x10, "qwertyuiop[]", "QWERTYUIOP{}");
  row(0x1E, "asdfghjkl;'`", "ASDFGHJKL:\"~");
  row(0x2B, "\\zxcvbnm,./", "|ZXCVBNM<>?");
  t[0x01] = {0x1B, 0x1B, 0x1B};
  t[0x0E] = {0x08, 0x08, 0x7F};
  t[0x0F] = {0x09, 0x00, 0x00};
  t[0x1C] = {0x0D, 0x0D, 0x0A};
  t[0x1A].control = 0x1B;
  t[0x1B].control = 0x1D;
  t[0x2B].control = 0x1C;
  t[0x37] = {'*', '*', 0};
  t[0x39] = {' ', ' ', ' '};
  t[0x4A] = {'-', '-', 0};
  t[0x4E] = {'+', '+', 0};
  return t;
}();

}  // namespace kelvarin::platform
