#include "comparison/date_time_text.hpp"

#include <algorithm>
#include <cstdint>

#include "core/shared_state.hpp"
#include "core/text_screen.hpp"
#include "platform/services.hpp"

namespace kelvarin {

namespace {

constexpr size_t HOUR_AT = 0;
constexpr size_t COLON_AT = 2;
constexpr size_t MINUTE_AT = 3;
constexpr size_t DAY_AT = 8;
constexpr size_t MONTH_NAME_AT = 10;
constexpr size_t BLANK_AT = 14;
constexpr size_t YEAR_AT = 15;

}  // namespace

void formatDateTime() {
  char* text = state().dateTimeText.data();
  const platform::DosTime time = platform::dosGetTime();
  formatNumber(time.hour, 2, text + HOUR_AT);
  text[COLON_AT] = ':';
  formatNumber(time.minute, 2, text + MINUTE_AT);

  const platform::DosDate date = platform::dosGetDate();
  formatNumber(date.day, 2, text + DAY_AT);
  std::copy_n(monthNames.begin() + 4 * (date.month - 1), 4, text + MONTH_NAME_AT);
  text[BLANK_AT] = ' ';
  // Four digits exactly: a fifth would land on the "$" that ends the text.
  formatNumber(static_cast<uint16_t>(date.year % 10000), 4, text + YEAR_AT);

  if (text[HOUR_AT] == '0') text[HOUR_AT] = ' ';
  if (text[DAY_AT] == '0') text[DAY_AT] = ' ';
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
