/*
 * Turns machine time into calendar dates, times of day and BIOS ticks. Dates become a count of
 * days since 1970-01-01 and back, so midnights, month ends and leap years need no special cases.
 * Both clocks build their local time through fromDayAndUnits: the virtual one from its start and
 * counter, the real one from the host's wall clock, which is separate from the steady clock behind
 * now().
 */
#include "platform/clock.hpp"

#include <cstdio>
#include <ctime>
#include <stdexcept>

namespace kelvarin::platform {

namespace {

// Civil-date conversions (proleptic Gregorian calendar).
int64_t daysFromCivil(int64_t y, unsigned m, unsigned d) {
  // January and February count as the end of the year before, which puts a leap day last:
  // 2000-02-29 is day 365, counted from 0, of the year begun in March 1999.
  y -= m <= 2;
  const int64_t era = (y >= 0 ? y : y - 399) / 400;
  const auto yoe = static_cast<unsigned>(y - era * 400);
  const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + static_cast<int64_t>(doe) - 719468;
}

void civilFromDays(int64_t z, int& y, int& m, int& d) {
  z += 719468;
  const int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  const auto doe = static_cast<unsigned>(z - era * 146097);
  // Takes out the leap days before dividing. The last day of an era, 146096, leaves 145999 and so
  // year 399; without the final correction it would give 400.
  const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const unsigned mp = (5 * doy + 2) / 153;
  d = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
  m = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
  y = static_cast<int>(static_cast<int64_t>(yoe) + era * 400 + (m <= 2));
}

LocalDateTime fromDayAndUnits(int64_t days, uint64_t unitsOfDay) {
  LocalDateTime t;
  civilFromDays(days, t.year, t.month, t.day);
  // The first remainder can be as low as -6, so 11 is added to stay positive: day -1 gives 10 % 7
  // = 3, a Wednesday.
  t.dayOfWeek = static_cast<int>(((days % 7) + 11) % 7);  // 1970-01-01 was a Thursday
  t.unitsSinceMidnight = unitsOfDay;
  const uint64_t centis = unitsOfDay * 100 / TIMER_HZ;
  t.hundredths = static_cast<int>(centis % 100);
  const uint64_t seconds = centis / 100;
  t.second = static_cast<int>(seconds % 60);
  t.minute = static_cast<int>(seconds / 60 % 60);
  t.hour = static_cast<int>(seconds / 3600);
  return t;
}

}  // namespace

LocalDateTime parseDateTime(const std::string& text) {
  LocalDateTime t;
  char tail = 0;
  // The closing %c matches only when text follows the seconds; the count is then 7 and the input
  // is refused.
  if (std::sscanf(text.c_str(), "%4d-%2d-%2d %2d:%2d:%2d%c", &t.year, &t.month, &t.day, &t.hour,
                  &t.minute, &t.second, &tail) != 6 ||
      t.month < 1 || t.month > 12 || t.day < 1 || t.day > 31 || t.hour > 23 || t.minute > 59 ||
      t.second > 59 || t.year < 0 || t.hour < 0 || t.minute < 0 || t.second < 0)
    throw std::invalid_argument("is not a date and time as \"YYYY-MM-DD HH:MM:SS\"");
  // The years a DOS date holds.
  if (t.year < 1980 || t.year > 2099)
    throw std::invalid_argument(
        "is outside the supported range, 1980-01-01 00:00:00 to 2099-12-31 23:59:59");
  int y, m, d;
  // A day that the month lacks comes back as another date: 2023-02-30 returns as 2023-03-02 and
  // fails the comparison.
  civilFromDays(daysFromCivil(t.year, static_cast<unsigned>(t.month), static_cast<unsigned>(t.day)),
                y, m, d);
  if (y != t.year || m != t.month || d != t.day) throw std::invalid_argument("is no such day");
  return t;
}

uint32_t Clock::biosTicks() const {
  return static_cast<uint32_t>(localTime().unitsSinceMidnight / UNITS_PER_TICK % TICKS_PER_DAY);
}

uint64_t Clock::nextTickAt() const {
  const uint64_t intoTick = localTime().unitsSinceMidnight % UNITS_PER_TICK;
  // Exactly on a tick boundary this adds a whole tick, never zero.
  return now() + (UNITS_PER_TICK - intoTick);
}

VirtualClock::VirtualClock(LocalDateTime start)
    : startDays_(daysFromCivil(start.year, static_cast<unsigned>(start.month),
                               static_cast<unsigned>(start.day))),
      startUnitsOfDay_((static_cast<uint64_t>(start.hour) * 3600 +
                        static_cast<uint64_t>(start.minute) * 60 +
                        static_cast<uint64_t>(start.second)) *
                       TIMER_HZ) {}

LocalDateTime VirtualClock::localTime() const {
  // The sum may pass midnight; the quotient below then moves the date on and the remainder is the
  // time of day.
  const uint64_t total = startUnitsOfDay_ + now_;
  return fromDayAndUnits(startDays_ + static_cast<int64_t>(total / UNITS_PER_DAY),
                         total % UNITS_PER_DAY);
}

RealClock::RealClock() : start_(std::chrono::steady_clock::now()) {}

uint64_t RealClock::now() const {
  const auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(
                      std::chrono::steady_clock::now() - start_)
                      .count();
  // The product is taken in 128 bits because nanoseconds times the timer rate can outgrow 64 bits
  // on a long run.
  return static_cast<uint64_t>(static_cast<unsigned __int128>(ns) * TIMER_HZ / 1'000'000'000);
}

LocalDateTime RealClock::localTime() const {
  const auto wall = std::chrono::system_clock::now();
  const std::time_t secs = std::chrono::system_clock::to_time_t(wall);
  std::tm tm{};
  localtime_r(&secs, &tm);
  const auto sub = std::chrono::duration_cast<std::chrono::microseconds>(
                       wall - std::chrono::system_clock::from_time_t(secs))
                       .count();
  const uint64_t unitsOfDay =
      static_cast<uint64_t>(tm.tm_hour * 3600 + tm.tm_min * 60 + tm.tm_sec) * TIMER_HZ +
      static_cast<uint64_t>(sub) * TIMER_HZ / 1'000'000;
  return fromDayAndUnits(daysFromCivil(tm.tm_year + 1900, static_cast<unsigned>(tm.tm_mon + 1),
                                       static_cast<unsigned>(tm.tm_mday)),
                         unitsOfDay);
}

}  // namespace kelvarin::platform
