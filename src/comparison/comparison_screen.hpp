#pragma once
// The screens of a comparison: the preparing screen with the title row, the
// refusal of a pattern drawn over it, and the comparison screen itself.
#include <array>
#include <cstdint>

#include "core/text_screen.hpp"

namespace kelvarin {

// Every value of the screen stands in one column; these are the cells that
// change while the comparison runs.
inline constexpr uint8_t VALUE_COLUMN = 39;
inline constexpr Cell VOLUME_CELL{5, VALUE_COLUMN};
inline constexpr Cell CHECK_FILES_CELL{6, VALUE_COLUMN};
inline constexpr Cell THRESHOLD_CELL{7, VALUE_COLUMN};
inline constexpr Cell START_TIME_CELL{9, VALUE_COLUMN};
inline constexpr Cell CURRENT_TIME_CELL{10, VALUE_COLUMN};
inline constexpr Cell PERFORMANCE_CELL{11, VALUE_COLUMN};
// The top rows of the three pattern boxes (by pattern); each box's strip is
// the row below, its count stands in VALUE_COLUMN of the top row.
inline constexpr std::array<uint8_t, 3> BOX_TOP_ROWS{13, 17, 21};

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
// The values at their cells, the cursor left behind them.
void printVolume();
void printThreshold();
void printCheckFiles();
// dateTimeText as it stands.
void printCurrentTime();
// The performance of the block just processed.
void showPerformance(uint16_t percent);

}  // namespace kelvarin
