#pragma once

// The detection log listing.lst as the program writes it and the live listener keeps
// it: plain code page 437 text that grows by entries, each beginning with CR LF and
// none ending with one. A Start entry names the patterns that take part, a
// coincidence entry the pattern that matched, each after the date and time text.

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace kelvarin {

inline constexpr const char* DETECTION_LOG_NAME = "listing.lst";

inline constexpr std::string_view LOG_START_LEAD = "\r\n\r\nStart:   ";
inline constexpr std::string_view LOG_COINCIDENCE_LEAD = "\r\n         ";
inline constexpr std::string_view LOG_FINISH_LEAD = "\r\nFinish:  ";
// Before each pattern's remark (name); a pattern without one adds nothing. A remark
// holds at most REMARK_CAPACITY characters.
inline constexpr std::string_view LOG_REMARK_GAP = "   ";
inline constexpr uint8_t REMARK_CAPACITY = 15;
static_assert(LOG_START_LEAD.size() == 13 && LOG_FINISH_LEAD.size() == 11);
static_assert(LOG_COINCIDENCE_LEAD.size() == 11);

// The date and time text, "hh:mm   dd Mon yyyy": hour and day with a leading "0"
// shown as a blank, minute with its leading zero, the month's three letters, the
// year in four digits. It stands in columns 9..27 of every entry's line.
inline constexpr uint8_t DATE_TIME_LENGTH = 19;
inline constexpr size_t DATE_TIME_HOUR_AT = 0;
inline constexpr size_t DATE_TIME_COLON_AT = 2;
inline constexpr size_t DATE_TIME_MINUTE_AT = 3;
inline constexpr size_t DATE_TIME_DAY_AT = 8;
inline constexpr size_t DATE_TIME_MONTH_NAME_AT = 10;
inline constexpr size_t DATE_TIME_BLANK_AT = 14;
inline constexpr size_t DATE_TIME_YEAR_AT = 15;

// Twelve entries of 4 characters: a blank and the month's three letters; month m
// (1..12) is the entry at 4 x (m - 1).
inline constexpr std::string_view MONTH_NAMES = " Jan Feb Mar Apr May Jun Jul Aug Sep Oct Nov Dec";
static_assert(MONTH_NAMES.size() == 48);

}  // namespace kelvarin
