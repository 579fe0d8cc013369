#pragma once

// What the page shows and /metrics tells, kept from the events as the http sink takes
// them: the patterns in use, each block's values over the last minutes, the latest
// occurrences, the input's state and the counts. Everything in it comes from the
// events, so the page and the metrics never disagree with the events file.

#include <cstdint>
#include <deque>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "event_record.hpp"

namespace kelvarin::listen {

class PageState {
 public:
  // The values kept: the last ten minutes, at most this many blocks (a file read as
  // fast as it decodes makes thousands a second).
  static constexpr int64_t HISTORY_SECONDS = 600;
  static constexpr size_t MAX_BLOCKS = 1200;
  static constexpr size_t MAX_OCCURRENCES = 50;

  struct Pattern {
    int64_t number = 0;  // 1, 2, ...
    std::string name;
    int64_t threshold = 0;
    std::optional<int64_t> lastValue;  // in the last block scored
  };
  enum class Input { Starting, Up, Lost, Stopped };
  // The counts of the listener, as of the last block scored (each block's values
  // come with the counts of a status event) or the last event that changed them.
  struct Counts {
    uint64_t blocks = 0;
    uint64_t occurrences = 0;
    uint64_t inputOverruns = 0;
    uint64_t droppedSamples = 0;
    uint64_t inputOutages = 0;
    double secondsWithoutInput = 0;
    std::vector<std::pair<std::string, uint64_t>> sinkDropped;  // "events", 0: events_dropped
  };

  void take(const EventRecord& event);

  const std::vector<Pattern>& patterns() const { return patterns_; }
  // Occurrences since the start by pattern name, in the order first found.
  const std::vector<std::pair<std::string, uint64_t>>& occurrencesByName() const {
    return occurrencesByName_;
  }
  Input input() const { return input_; }
  const Counts& counts() const { return counts_; }

  // Everything the page starts from, as one JSON object: "input", "state",
  // "state_since", "reason", "patterns", "values" (oldest first: block, start,
  // start_seconds, values), "occurrences" (the events, oldest first), "counts",
  // "history_seconds".
  Json snapshot() const;

  // The file that this run saved under that name (the base name of an occurrence's
  // match_file, among the latest occurrences), or none: a request names a file
  // only by what the listener itself wrote.
  std::optional<std::string> savedMatch(std::string_view fileName) const;

 private:
  struct Block {
    WallClock::time_point heardAt;
    Json fields;  // block, start, start_seconds, values
  };
  void takePatterns(const Json& patterns);
  void takeBlockValues(const EventRecord& event);
  void takeOccurrence(const EventRecord& event);
  void takeCounts(const Json& fields);
  void setInput(Input input, const EventRecord& event, std::string reason);

  std::string inputName_;
  Input input_ = Input::Starting;
  std::string inputSince_;
  std::string inputReason_;
  std::vector<Pattern> patterns_;
  std::deque<Block> blocks_;
  std::deque<Json> occurrences_;
  std::map<std::string, std::string, std::less<>> savedMatches_;  // base name: path
  std::deque<std::string> savedOrder_;
  std::vector<std::pair<std::string, uint64_t>> occurrencesByName_;
  Counts counts_;
};

}  // namespace kelvarin::listen
