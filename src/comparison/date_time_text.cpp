#include "comparison/date_time_text.hpp"

#include <span>

#include "base/log_date_time.hpp"
#include "core/shared_state.hpp"
#include "core/text_screen.hpp"
#include "platform/services.hpp"

namespace kelvarin {

void formatDateTime() {
  const platform::DosTime time = platform::dosGetTime();
  const platform::DosDate date = platform::dosGetDate();
  // The text's own places only: the "$" behind them ends it for printing.
  base::writeLogDateTime(
      std::span<char, DATE_TIME_LENGTH>(state().dateTimeText.data(), DATE_TIME_LENGTH),
      {time.hour, time.minute, date.day, date.month, date.year});
}

// The pattern digit stays as it was; 5 March, 14:07 gives 03051407.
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
