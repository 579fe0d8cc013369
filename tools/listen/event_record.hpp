#pragma once

// One event of the listener: its kind, when it happened, and named fields in order,
// held as a JSON object. The same record becomes the JSON line that the events file
// and MQTT get and the environment that an --on-match command gets, so they never
// disagree; the sinks share one record, unchanged, from every thread.

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/constants.hpp"
#include "common/json_text.hpp"

namespace kelvarin::listen {

using WallClock = std::chrono::system_clock;
using tools::Json;

// The internal event (EventRecord::keptInternal) of each block's values:
// {"event":"block-values","time":...,"block":N,"start":ISO,"start_seconds":S,
//  "values":[one per pattern], then the counts so far, as a status event has them}.
inline constexpr std::string_view BLOCK_VALUES_EVENT = "block-values";

// ISO 8601 local time with milliseconds and the offset from UTC:
// "2024-05-01T12:34:56.789+02:00".
std::string isoTime(WallClock::time_point time);

// A value rounded to `decimals` places, as the events give rates and seconds.
double rounded(double value, int decimals);

// A stream position at `rateHz` in seconds, as kelvarin-scan gives it (to the
// millisecond).
double streamSeconds(int64_t sample, uint32_t rateHz = SAMPLE_RATE);

class EventRecord {
 public:
  EventRecord(std::string kind, WallClock::time_point time);

  // Text (any bytes: what is not UTF-8 is replaced when it goes out), numbers, flags,
  // and arrays or objects.
  EventRecord& add(const std::string& name, Json value);
  // The sound of an occurrence (or a block) began then, for the sinks that keep
  // their own times.
  EventRecord& soundStartedAt(WallClock::time_point start);
  // The event is the listener's own (block-values, for the page): only the sinks that
  // ask for internal events get it, so it never reaches the events, the log, MQTT or
  // a command.
  EventRecord& keptInternal();

  const std::string& kind() const { return kind_; }
  WallClock::time_point time() const { return time_; }
  std::optional<WallClock::time_point> soundStart() const { return soundStart_; }
  bool internal() const { return internal_; }
  // {"event":KIND,"time":ISO,...fields}.
  const Json& fields() const { return fields_; }

  // The fields as one line of JSON, without a line end: valid UTF-8 whatever the
  // texts held (bytes that are not UTF-8 become U+FFFD), control characters escaped.
  std::string json() const;
  // KELVARIN_EVENT, KELVARIN_TIME and KELVARIN_<FIELD> for each field but arrays and
  // objects, the field's name in capitals with '-' as '_'; numbers and flags as in
  // the JSON, texts as they are but for control characters and bytes that are not
  // UTF-8, which are written as \xNN (base/printable_text.hpp).
  std::vector<std::pair<std::string, std::string>> environment() const;

 private:
  std::string kind_;
  WallClock::time_point time_;
  std::optional<WallClock::time_point> soundStart_;
  bool internal_ = false;
  Json fields_;
};

// A JSON value as one line (tools/common/json_text.hpp): the one way the listener
// writes JSON.
using tools::jsonLine;

}  // namespace kelvarin::listen
