#include "comparison/date_time_text.hpp"

#include <algorithm>
#include <cstdint>

#include "base/detection_log_format.hpp"
#include "core/shared_state.hpp"
#include "core/text_screen.hpp"
#include "platform/services.hpp"

namespace kelvarin {

void formatDateTime() {
  char* text = state().dateTimeText.data();
  const platform::DosTime time = platform::dosGetTime();
  formatNumber(time.hour, 2, text + DATE_TIME_HOUR_AT);
  text[DATE_TIME_COLON_AT] = ':';
  formatNumber(time.minute, 2, text + DATE_TIME_MINUTE_AT);

  const platform::DosDate date = platform::dosGetDate();
  formatNumber(date.day, 2, text + DATE_TIME_DAY_AT);
  std::copy_n(MONTH_NAMES.begin() + 4 * (date.month - 1), 4, text + DATE_TIME_MONTH_NAME_AT);
  text[DATE_TIME_BLANK_AT] = ' ';
  // Four digits exactly: a fifth would land on the "$" that ends the text.
  formatNumber(static_cast<uint16_t>(date.year % 10000), 4, text + DATE_TIME_YEAR_AT);

  if (text[DATE_TIME_HOUR_AT] == '0') text[DATE_TIME_HOUR_AT] = ' ';
  if (text[DATE_TIME_DAY_AT] == '0') text[DATE_TIME_DAY_AT] = ' ';
}

void makeCheckFileName() {
  char* path = state().checkFilePath.data();
  const platform::DosDate date = platform::dosGetDate();
  formatNumber(date.month, 2, path + CHECK_PATH_MONTH_AT);
  formatNumber(date.day, 2, path + CHECK_PATH_DAY_AT);
  const platform::DosTime time = platform::dosGetTime();
  formatNumber(time.hour, 2, path + CHECK_PATH_HOUR_AT);
  formatNumber(time.minute, 2, path + CHECK_PATH_MINUTE_AT);
}

}  // namespace kelvarin
