#pragma once
// The comparison's own keyboard interrupt handler. It replaces the BIOS
// handler for as long as a comparison runs, so no key reaches the BIOS key
// buffer (and the main menu) meanwhile, and every key acts the moment it is
// served.
#include <cstdint>

#include "core/keys.hpp"

namespace kelvarin {

enum class ComparisonKey : uint8_t {
  None,
  VolumeUp,
  VolumeDown,
  ThresholdUp,
  ThresholdDown,
  ToggleCheckFiles,
  Stop,
};

// What a scan code (set 1) does. Presses act and their releases do not;
// Esc is the other way round. The 0xE0 prefix of the grey keys and the
// modifier keys do nothing, so the grey arrows and pages act like the keypad
// ones and Shift+C, Ctrl+C and Alt+C like C.
constexpr ComparisonKey comparisonKeyFor(uint8_t scanCode) {
  switch (scanCode) {
    case keys::SCAN_UP:
      return ComparisonKey::VolumeUp;
    case keys::SCAN_DOWN:
      return ComparisonKey::VolumeDown;
    case keys::SCAN_PAGE_UP:
      return ComparisonKey::ThresholdUp;
    case keys::SCAN_PAGE_DOWN:
      return ComparisonKey::ThresholdDown;
    case keys::SCAN_C:
      return ComparisonKey::ToggleCheckFiles;
    case keys::SCAN_ESC | keys::RELEASE_BIT:
      return ComparisonKey::Stop;
    default:
      return ComparisonKey::None;
  }
}

// Interrupt 09h while a comparison runs.
void comparisonKeyHandler();
// Saves vector 09h in savedKeyboardVector and points it at comparisonKeyHandler.
void installKeyHandler();
// Gives vector 09h back.
void removeKeyHandler();
// Ends a running comparison from inside the keyboard interrupt: recording
// stopped, keyboard vector given back, Finish entry written, then the menu.
[[noreturn]] void stopComparison();

}  // namespace kelvarin
