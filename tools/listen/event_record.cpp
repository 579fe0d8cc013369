/*
 * Keeps one event's kind, time and named fields in a single JSON object and renders it as a line
 * of JSON or as environment variables. The constructor sets the first two fields, add() sets
 * further ones, and both renderings read that object. The sound's start and the internal flag are
 * held beside it, so neither rendering shows them.
 */
#include "event_record.hpp"

#include <cctype>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <ctime>

#include "base/printable_text.hpp"
#include "detect/stream_position.hpp"

namespace kelvarin::listen {

std::string isoTime(WallClock::time_point time) {
  const auto sinceEpoch = time.time_since_epoch();
  // Flooring keeps the remainder within 0 to 999 ms even before 1970: -0.25 s becomes second -1
  // plus 750 ms, where truncation would leave -250 ms.
  auto seconds = std::chrono::floor<std::chrono::seconds>(sinceEpoch);
  const auto millis = std::chrono::duration_cast<std::chrono::milliseconds>(sinceEpoch - seconds);
  const std::time_t whole = seconds.count();
  std::tm local{};
  localtime_r(&whole, &local);
  const int offsetMinutes = static_cast<int>(local.tm_gmtoff / 60);
  char text[64];
  std::snprintf(text, sizeof text, "%04d-%02d-%02dT%02d:%02d:%02d.%03d%c%02d:%02d",
                local.tm_year + 1900, local.tm_mon + 1, local.tm_mday, local.tm_hour, local.tm_min,
                local.tm_sec, static_cast<int>(millis.count()), offsetMinutes < 0 ? '-' : '+',
                std::abs(offsetMinutes) / 60, std::abs(offsetMinutes) % 60);
  return text;
}

double rounded(double value, int decimals) {
  // Halves round away from zero: 0.125 to 2 places is scaled to 12.5, rounded to 13 and returned
  // as 0.13.
  const double scale = std::pow(10.0, decimals);
  return std::round(value * scale) / scale;
}

double streamSeconds(int64_t sample, uint32_t rateHz) {
  // The scanner's number for the position: both tools give the same.
  return detect::secondsValue(sample, rateHz);
}

EventRecord::EventRecord(std::string kind, WallClock::time_point time)
    : kind_(std::move(kind)), time_(time), fields_(Json::object()) {
  fields_["event"] = kind_;
  fields_["time"] = isoTime(time);
}

EventRecord& EventRecord::add(const std::string& name, Json value) {
  // Adding a name again replaces its value.
  fields_[name] = std::move(value);
  return *this;
}

EventRecord& EventRecord::soundStartedAt(WallClock::time_point start) {
  soundStart_ = start;
  return *this;
}

EventRecord& EventRecord::keptInternal() {
  internal_ = true;
  return *this;
}

std::string EventRecord::json() const {
  return jsonLine(fields_);
}

std::vector<std::pair<std::string, std::string>> EventRecord::environment() const {
  std::vector<std::pair<std::string, std::string>> variables;
  for (const auto& [name, value] : fields_.items()) {
    if (value.is_structured()) continue;
    std::string variable = "KELVARIN_";
    for (const char c : name) {
      // The cast to unsigned char is needed because toupper is undefined for negative values other
      // than EOF, which a plain char above 127 can be.
      variable += c == '-' ? '_' : static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    }
    variables.emplace_back(std::move(variable), value.is_string()
                                                    ? base::printableText(value.get<std::string>())
                                                    : jsonLine(value));
  }
  return variables;
}

}  // namespace kelvarin::listen
