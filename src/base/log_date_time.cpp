#include "base/log_date_time.hpp"

#include <algorithm>

namespace kelvarin::base {

namespace {

// Two digits of `value`; with `blankZero` a leading zero shows as a blank.
void putTwoDigits(std::span<char, DATE_TIME_LENGTH> text, size_t at, unsigned value,
                  bool blankZero) {
  text[at] = static_cast<char>('0' + value / 10 % 10);
  text[at + 1] = static_cast<char>('0' + value % 10);
  if (blankZero && text[at] == '0') text[at] = ' ';
}

}  // namespace

void writeLogDateTime(std::span<char, DATE_TIME_LENGTH> text, const LogDateTime& at) {
  putTwoDigits(text, DATE_TIME_HOUR_AT, at.hour, true);
  text[DATE_TIME_COLON_AT] = ':';
  putTwoDigits(text, DATE_TIME_MINUTE_AT, at.minute, false);
  putTwoDigits(text, DATE_TIME_DAY_AT, at.day, true);
  std::copy_n(MONTH_NAMES.begin() + 4 * (at.month - 1), 4, text.begin() + DATE_TIME_MONTH_NAME_AT);
  text[DATE_TIME_BLANK_AT] = ' ';
  // Four digits exactly: the text has no room for a fifth.
  const unsigned year = at.year % 10000u;
  putTwoDigits(text, DATE_TIME_YEAR_AT, year / 100, false);
  putTwoDigits(text, DATE_TIME_YEAR_AT + 2, year % 100, false);
}

std::string logDateTimeText(const LogDateTime& at) {
  std::string text(DATE_TIME_LENGTH, ' ');
  writeLogDateTime(std::span<char, DATE_TIME_LENGTH>(text.data(), DATE_TIME_LENGTH), at);
  return text;
}

}  // namespace kelvarin::base
