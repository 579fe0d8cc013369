#pragma once

namespace kelvarin {

// Main menu items 1..3: records 3 seconds of the selected input as the pattern.
[[noreturn]] void recordPattern();
// Main menu items 4..6: plays the pattern's file.
[[noreturn]] void playPattern();
// The 30-step bar of about 3 seconds under the menu.
void showProgressBar();

}  // namespace kelvarin
