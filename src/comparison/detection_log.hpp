#pragma once
// The detection log listing.lst: plain code page 437 text that every
// comparison appends to. Every entry begins with CR LF and none ends with
// one. The file is opened, appended to and closed for every entry.
#include <cstdint>

#include "base/detection_log_format.hpp"

namespace kelvarin {

// CR LF CR LF "Start:   ", dateTimeText and, for each taking-part pattern
// with a remark, three blanks and the remark. Creates the file if needed.
void logComparisonStart();
// CR LF, nine blanks, dateTimeText and, when the pattern has a remark,
// three blanks and the remark.
void logCoincidence(uint8_t patternIndex);
// CR LF "Finish:  " and dateTimeText as it stands.
void logComparisonFinish();

}  // namespace kelvarin
