#pragma once
// The date and time as the comparison screen and the detection log show them
// (dateTimeText), and the check file's name (checkFilePath), both from the
// DOS clock.
namespace kelvarin {

// dateTimeText := "hh:mm   dd Mon yyyy", with a leading "0" of the hour and
// of the day shown as a blank; the three blanks behind the minute are kept,
// never written. Time is read first, then the date.
void formatDateTime();

// Characters 7..14 of checkFilePath := month, day, hour, minute, two digits
// each with leading zeros, from a fresh reading of the clock (date first).
void makeCheckFileName();

}  // namespace kelvarin
