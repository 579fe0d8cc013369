/*
 * Collects an event's fields in the order they are added and renders them as a JSON line or as
 * environment variables. Each value is stored under one of three types that settles its treatment:
 * Text is quoted in JSON, Written goes into both outputs unchanged, and Json goes into the line
 * alone. The time is formatted once, at construction, so both renderings carry the same string.
 */
#include "event_record.hpp"

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <ctime>

#include "common/output_text.hpp"

namespace kelvarin::listen {

std::string isoTime(WallClock::time_point time) {
  const auto sinceEpoch = time.time_since_epoch();
  // Flooring rather than truncating keeps the milliseconds within 0 to 999 before 1970 as well:
  // -0.25 s becomes second -1 and 750 ms.
  auto seconds = std::chrono::floor<std::chrono::seconds>(sinceEpoch);
  const auto millis = std::chrono::duration_cast<std::chrono::milliseconds>(sinceEpoch - seconds);
  const std::time_t whole = seconds.count();
  std::tm local{};
  localtime_r(&whole, &local);
  // tm_gmtoff is in seconds east of UTC. The sign is printed apart from the absolute values, so
  // -12600 s gives -210 minutes and "-03:30", and an offset of under an hour keeps its minus.
  const int offsetMinutes = static_cast<int>(local.tm_gmtoff / 60);
  char text[64];
  std::snprintf(text, sizeof text, "%04d-%02d-%02dT%02d:%02d:%02d.%03d%c%02d:%02d",
                local.tm_year + 1900, local.tm_mon + 1, local.tm_mday, local.tm_hour, local.tm_min,
                local.tm_sec, static_cast<int>(millis.count()), offsetMinutes < 0 ? '-' : '+',
                std::abs(offsetMinutes) / 60, std::abs(offsetMinutes) % 60);
  return text;
}

std::string decimal(double value, int decimals) {
  char text[48];
  std::snprintf(text, sizeof text, "%.*f", decimals, value);
  return text;
}

EventRecord::EventRecord(std::string kind, WallClock::time_point time)
    : kind_(std::move(kind)), time_(isoTime(time)) {}

// Copies the text, so the view need not outlive the call. Adding a name twice keeps both fields.
EventRecord& EventRecord::add(std::string name, std::string_view text) {
  fields_.emplace_back(std::move(name), Text{std::string(text)});
  return *this;
}

EventRecord& EventRecord::add(std::string name, int64_t number) {
  fields_.emplace_back(std::move(name), Written{std::to_string(number)});
  return *this;
}

EventRecord& EventRecord::add(std::string name, uint64_t number) {
  fields_.emplace_back(std::move(name), Written{std::to_string(number)});
  return *this;
}

EventRecord& EventRecord::add(std::string name, bool flag) {
  fields_.emplace_back(std::move(name), Written{flag ? "true" : "false"});
  return *this;
}

// The digits enter the JSON unquoted and unchecked, so the caller must pass a valid JSON number.
EventRecord& EventRecord::addNumber(std::string name, std::string digits) {
  fields_.emplace_back(std::move(name), Written{std::move(digits)});
  return *this;
}

EventRecord& EventRecord::addJson(std::string name, std::string json) {
  fields_.emplace_back(std::move(name), Json{std::move(json)});
  return *this;
}

std::string EventRecord::json() const {
  std::string line = "{\"event\":";
  line += tools::jsonString(kind_);
  line += ",\"time\":";
  line += tools::jsonString(time_);
  // Each field can bring its own leading comma because event and time already stand before it.
  for (const auto& [name, value] : fields_) {
    line += ',';
    line += tools::jsonString(name);
    line += ':';
    if (const Text* text = std::get_if<Text>(&value)) {
      line += tools::jsonString(text->value);
    } else if (const Written* written = std::get_if<Written>(&value)) {
      line += written->value;
    } else {
      // Json is the one alternative left; a fourth type in Value would make this std::get throw.
      line += std::get<Json>(value).value;
    }
  }
  line += '}';
  return line;
}

std::vector<std::pair<std::string, std::string>> EventRecord::environment() const {
  // A field "block-count" becomes KELVARIN_BLOCK_COUNT.
  auto variable = [](const std::string& name) {
    std::string result = "KELVARIN_";
    for (const char c : name) {
      // The cast matters because toupper is undefined for negative char values other than EOF.
      result += c == '-' ? '_' : static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    }
    return result;
  };
  std::vector<std::pair<std::string, std::string>> variables{{"KELVARIN_EVENT", kind_},
                                                             {"KELVARIN_TIME", time_}};
  for (const auto& [name, value] : fields_) {
    if (const Text* text = std::get_if<Text>(&value)) {
      variables.emplace_back(variable(name), text->value);
    } else if (const Written* written = std::get_if<Written>(&value)) {
      variables.emplace_back(variable(name), written->value);
    }
  }
  return variables;
}

}  // namespace kelvarin::listen
