#pragma once
// The keys as the program reads them: the character and scan code pairs of
// the BIOS keyboard services, and the scan codes (set 1) that the keyboard
// controller hands the comparison's own handler.
#include <cstdint>

namespace kelvarin::keys {

// Characters.
inline constexpr uint8_t EXTENDED = 0x00;  // the character of arrows, pages, function keys
inline constexpr uint8_t BACKSPACE = 0x08;
inline constexpr uint8_t CARRIAGE_RETURN = 0x0D;  // Enter
inline constexpr uint8_t ESC = 0x1B;

// Scan codes; a release is the press with RELEASE_BIT set.
inline constexpr uint8_t SCAN_ESC = 0x01;
inline constexpr uint8_t SCAN_BACKSPACE = 0x0E;
inline constexpr uint8_t SCAN_MAIN_ENTER = 0x1C;
inline constexpr uint8_t SCAN_C = 0x2E;
inline constexpr uint8_t SCAN_UP = 0x48;
inline constexpr uint8_t SCAN_PAGE_UP = 0x49;
inline constexpr uint8_t SCAN_LEFT = 0x4B;
inline constexpr uint8_t SCAN_RIGHT = 0x4D;
inline constexpr uint8_t SCAN_DOWN = 0x50;
inline constexpr uint8_t SCAN_PAGE_DOWN = 0x51;
inline constexpr uint8_t RELEASE_BIT = 0x80;

}  // namespace kelvarin::keys
