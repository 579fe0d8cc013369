#pragma once
// The date and time text of the detection log's entries (and of the
// comparison screen), "hh:mm   dd Mon yyyy", as detection_log_format.hpp lays
// it out: the program fills it from the DOS clock, the live listener from the
// host's local time, both here.
#include <cstdint>
#include <span>
#include <string>

#include "base/detection_log_format.hpp"

namespace kelvarin::base {

struct LogDateTime {
  uint8_t hour = 0;    // 0..23
  uint8_t minute = 0;  // 0..59
  uint8_t day = 1;     // 1..31
  uint8_t month = 1;   // 1..12
  uint16_t year = 0;   // its last four digits are shown
};

// Writes the text into its places: hour and day with a leading "0" shown as a
// blank, minute with its leading zero, the month's three letters, the year in
// four digits. The three places behind the minute are left as they are.
void writeLogDateTime(std::span<char, DATE_TIME_LENGTH> text, const LogDateTime& at);

// The same as a text of its own, blanks behind the minute.
std::string logDateTimeText(const LogDateTime& at);

}  // namespace kelvarin::base
