#pragma once
// The screens of a comparison: the preparing screen with the title row, the
// refusal of a pattern drawn over it, and the comparison screen itself.
#include <cstdint>

namespace kelvarin {

enum class RefusalReason : uint8_t {
  TooLittleSignal,  // too few rising steps for a meaningful comparison
  FileUnreadable,   // the pattern file vanished, or lost its size, since the menu
};

// Title row and "Please Wait Few Seconds...".
void drawPreparingScreen();
// The refusal of pattern patternIndex + 1, with "Press any key".
void drawRefusal(uint8_t patternIndex, RefusalReason reason);
// Settings, times, the three pattern boxes and the "MMX request" marks of
// patterns dropped for want of MMX. Fills dateTimeText with the Start time.
void drawComparisonScreen();
// Notes in the free rows of the comparison screen for failures the user
// would otherwise not see: an entry of listing.lst that could not be
// written (row 8), a check file that could not be written (row 12, naming
// it). A note stays until the comparison ends.
void showLogNote();
void showCheckFileNote();
// Column 39 of row 11: the performance of the block just processed.
void showPerformance(uint16_t percent);

}  // namespace kelvarin
