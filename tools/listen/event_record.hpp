#pragma once

// One event of the listener: its kind, when it happened, and named fields in order.
// The same record becomes the JSON line that goes out and the environment that an
// --on-match command gets, so the two never disagree.

#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

namespace kelvarin::listen {

using WallClock = std::chrono::system_clock;

// ISO 8601 local time with milliseconds and the offset from UTC:
// "2024-05-01T12:34:56.789+02:00".
std::string isoTime(WallClock::time_point time);

class EventRecord {
 public:
  EventRecord(std::string kind, WallClock::time_point time);

  EventRecord& add(std::string name, std::string_view text);
  EventRecord& add(std::string name, const char* text) {
    return add(std::move(name), std::string_view(text));
  }
  EventRecord& add(std::string name, int64_t number);
  EventRecord& add(std::string name, uint64_t number);
  EventRecord& add(std::string name, int number) { return add(std::move(name), int64_t{number}); }
  EventRecord& add(std::string name, unsigned number) {
    return add(std::move(name), uint64_t{number});
  }
  EventRecord& add(std::string name, bool flag);
  // A number already written out ("6.000", "1.02").
  EventRecord& addNumber(std::string name, std::string digits);
  // Any JSON value written out (an array of objects); not put in the environment.
  EventRecord& addJson(std::string name, std::string json);

  const std::string& kind() const { return kind_; }
  // {"event":KIND,"time":ISO,...fields}, without a line end.
  std::string json() const;
  // KELVARIN_EVENT, KELVARIN_TIME and KELVARIN_<FIELD> for each field but JSON ones,
  // the field's name in capitals with '-' as '_'; texts as they are, numbers and
  // flags as in the JSON.
  std::vector<std::pair<std::string, std::string>> environment() const;

 private:
  struct Text {
    std::string value;
  };
  struct Written {  // a number or flag, written as it goes into JSON
    std::string value;
  };
  struct Json {
    std::string value;
  };
  using Value = std::variant<Text, Written, Json>;

  std::string kind_;
  std::string time_;
  std::vector<std::pair<std::string, Value>> fields_;
};

// Seconds with a given number of decimals, as JSON takes them ("1.500").
std::string decimal(double value, int decimals);

}  // namespace kelvarin::listen
