#pragma once
#include <chrono>
#include <cstdint>

#include "platform/time_units.hpp"

namespace kelvarin {

// Main menu items 1..3: records 3 seconds of the selected input as the pattern.
[[noreturn]] void recordPattern();
// Main menu items 4..6: plays the pattern's file.
[[noreturn]] void playPattern();
// The 30-step bar of about 3 seconds under the menu.
void showProgressBar();

// How long, after the bar, a recording or playback waits for the card's
// end-of-transfer interrupt: the transfer itself needs well under a second
// more, so a card that has not answered by then never will.
inline constexpr platform::MachineDuration TRANSFER_DONE_LIMIT = std::chrono::seconds(10);
// How long a status message stays before the menu comes back.
inline constexpr uint32_t STATUS_MESSAGE_MICROSECONDS = 2'000'000;

}  // namespace kelvarin
