#pragma once

namespace kelvarin {

// The oscilloscope view of the input in VGA mode 12h; Esc returns to the menu.
[[noreturn]] void runSignalMonitor();

}  // namespace kelvarin
