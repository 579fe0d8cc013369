/*
 * Folds the listener's events, one at a time, into what the page and its metrics show. take picks
 * the handler by the event's kind, and the handlers update the input's state, the patterns, the
 * recent blocks and occurrences, and the counts. snapshot turns all that into the JSON a page
 * starts from, and savedMatch finds the file behind a match's name. Nothing here locks: PageServer
 * holds one mutex around take and the reads.
 */
#include "page_state.hpp"

#include <algorithm>
#include <filesystem>

namespace kelvarin::listen {

namespace {

// The saved matches that the page may play: those of the occurrences it lists, and
// as many again for a page loaded a while ago.
constexpr size_t MAX_SAVED_MATCHES = 2 * PageState::MAX_OCCURRENCES;

// A fraction such as 5.0 is refused, and so is an unsigned number too large for int64_t, which
// turns negative in the conversion.
bool isCount(const Json& value) {
  return value.is_number_integer() && value.get<int64_t>() >= 0;
}

// A field that is absent, negative or no integer gives `otherwise`. Callers pass the present count
// to keep it, or 0 where a maximum follows.
uint64_t countOf(const Json& fields, const char* name, uint64_t otherwise) {
  const auto found = fields.find(name);
  return found != fields.end() && isCount(*found) ? found->get<uint64_t>() : otherwise;
}

std::string textOf(const Json& fields, const char* name) {
  const auto found = fields.find(name);
  return found != fields.end() && found->is_string() ? found->get<std::string>() : "";
}

constexpr std::string_view DROPPED_SUFFIX = "_dropped";

const char* inputStateName(PageState::Input input) {
  switch (input) {
    case PageState::Input::Starting:
      return "starting";
    case PageState::Input::Up:
      return "listening";
    case PageState::Input::Lost:
      return "input lost";
    case PageState::Input::Stopped:
      return "stopped";
  }
  return "";
}

}  // namespace

// Kinds not named here change nothing. A started or reloaded event must carry "patterns", since
// at() throws without it.
void PageState::take(const EventRecord& event) {
  const Json& fields = event.fields();
  const std::string& kind = event.kind();
  if (kind == BLOCK_VALUES_EVENT) {
    takeBlockValues(event);
  } else if (kind == "occurrence") {
    takeOccurrence(event);
  } else if (kind == "started") {
    inputName_ = textOf(fields, "input");
    takePatterns(fields.at("patterns"));
    setInput(Input::Up, event, "");
  } else if (kind == "reloaded") {
    takePatterns(fields.at("patterns"));
  } else if (kind == "input-lost") {
    // Counted at once, without waiting for the next status event. takeCounts then takes the larger
    // of the two totals, so the same outage is not added twice.
    ++counts_.inputOutages;
    setInput(Input::Lost, event, textOf(fields, "reason"));
  } else if (kind == "input-back") {
    setInput(Input::Up, event, "");
  } else if (kind == "status") {
    takeCounts(fields);
  } else if (kind == "stopped") {
    takeCounts(fields);
    setInput(Input::Stopped, event, textOf(fields, "reason"));
  }
}

// An empty reason also clears the one left by an earlier loss.
void PageState::setInput(Input input, const EventRecord& event, std::string reason) {
  input_ = input;
  inputSince_ = textOf(event.fields(), "time");
  inputReason_ = std::move(reason);
}

void PageState::takePatterns(const Json& patterns) {
  std::vector<Pattern> next;
  for (const Json& pattern : patterns) {
    // Every pattern starts without a last value, even when its name stays, until the next block is
    // scored.
    next.push_back({pattern.value("pattern", int64_t{0}), pattern.value("name", std::string()),
                    pattern.value("threshold", int64_t{0}), std::nullopt});
  }
  // Values belong to patterns by position, so names must agree in order and number. Going from [a,
  // b] to [b, a] clears the blocks, while a changed threshold alone keeps them.
  const auto sameNames = [](const Pattern& a, const Pattern& b) { return a.name == b.name; };
  // The values kept are those of the patterns they were scored with.
  if (!std::equal(next.begin(), next.end(), patterns_.begin(), patterns_.end(), sameNames)) {
    blocks_.clear();
  }
  patterns_ = std::move(next);
}

void PageState::takeBlockValues(const EventRecord& event) {
  const Json& fields = event.fields();
  takeCounts(fields);
  // Blocks are numbered from 0: block 6 means that 7 have been scored.
  counts_.blocks = std::max(counts_.blocks, countOf(fields, "block", 0) + 1);
  const Json& values = fields.at("values");
  // The shorter list sets the end: surplus values are ignored, and patterns beyond the values keep
  // their last one.
  for (size_t p = 0; p < patterns_.size() && p < values.size(); ++p) {
    patterns_[p].lastValue = values[p].get<int64_t>();
  }
  const WallClock::time_point heardAt = event.soundStart().value_or(event.time());
  blocks_.push_back({heardAt,
                     {{"block", fields.at("block")},
                      {"start", fields.at("start")},
                      {"start_seconds", fields.at("start_seconds")},
                      {"values", values}}});
  // Age is measured from the block just added, not from the clock, so the history stays in place
  // while the input is lost.
  while (!blocks_.empty() &&
         (blocks_.size() > MAX_BLOCKS ||
          heardAt - blocks_.front().heardAt > std::chrono::seconds(HISTORY_SECONDS))) {
    blocks_.pop_front();
  }
}

void PageState::takeOccurrence(const EventRecord& event) {
  const Json& fields = event.fields();
  ++counts_.occurrences;
  const std::string name = textOf(fields, "name");
  // Names stay in the order first heard and outlive a reload, so the per-name counters never fall.
  const auto known = std::find_if(occurrencesByName_.begin(), occurrencesByName_.end(),
                                  [&name](const auto& entry) { return entry.first == name; });
  if (known == occurrencesByName_.end()) {
    occurrencesByName_.emplace_back(name, 1);
  } else {
    ++known->second;
  }
  occurrences_.push_back(fields);
  if (occurrences_.size() > MAX_OCCURRENCES) occurrences_.pop_front();

  const std::string matchFile = textOf(fields, "match_file");
  if (matchFile.empty()) return;
  // The page asks for a match by its file name alone, and the full path comes from the event,
  // never from the request.
  const std::string baseName = std::filesystem::path(matchFile).filename().string();
  // A name seen before gets the new path but no second place in the order. After a.wav, b.wav,
  // a.wav the order is a.wav, b.wav, so both containers hold the same names and removing the front
  // drops exactly one match.
  if (savedMatches_.insert_or_assign(baseName, matchFile).second) savedOrder_.push_back(baseName);
  while (savedOrder_.size() > MAX_SAVED_MATCHES) {
    savedMatches_.erase(savedOrder_.front());
    savedOrder_.pop_front();
  }
}

// Counts that events also raise one by one take the maximum, so a report that lags cannot lower
// them: with 5 occurrences counted, a reported 4 leaves 5 and a 7 gives 7. The others take the
// reported number, or stay when the field is absent.
void PageState::takeCounts(const Json& fields) {
  counts_.blocks = std::max(counts_.blocks, countOf(fields, "blocks", 0));
  counts_.occurrences = std::max(counts_.occurrences, countOf(fields, "occurrences", 0));
  counts_.inputOverruns = countOf(fields, "input_overruns", counts_.inputOverruns);
  counts_.droppedSamples = countOf(fields, "dropped_samples", counts_.droppedSamples);
  counts_.inputOutages = std::max(counts_.inputOutages, countOf(fields, "input_outages", 0));
  if (const auto seconds = fields.find("seconds_without_input");
      seconds != fields.end() && seconds->is_number()) {
    counts_.secondsWithoutInput = seconds->get<double>();
  }
  // The list is rebuilt from this event's fields alone. A field "mqtt_dropped" of 3 gives the sink
  // "mqtt" with 3, and a bare "_dropped" is passed over because no name would remain.
  counts_.sinkDropped.clear();
  for (const auto& [name, value] : fields.items()) {
    if (name.size() > DROPPED_SUFFIX.size() && name.ends_with(DROPPED_SUFFIX) && isCount(value)) {
      counts_.sinkDropped.emplace_back(name.substr(0, name.size() - DROPPED_SUFFIX.size()),
                                       value.get<uint64_t>());
    }
  }
}

Json PageState::snapshot() const {
  // Made as an array from the start, because a default Json is null and the page would get null
  // instead of [] when there is nothing to list.
  Json patterns = Json::array();
  for (const Pattern& pattern : patterns_) {
    patterns.push_back(
        {{"pattern", pattern.number}, {"name", pattern.name}, {"threshold", pattern.threshold}});
  }
  Json values = Json::array();
  // Oldest first, as the blocks were added, and the same holds for the occurrences.
  for (const Block& block : blocks_) values.push_back(block.fields);
  Json occurrences = Json::array();
  for (const Json& occurrence : occurrences_) occurrences.push_back(occurrence);
  Json dropped = Json::object();
  for (const auto& [sink, count] : counts_.sinkDropped) dropped[sink] = count;
  return {{"input", inputName_},
          {"state", inputStateName(input_)},
          {"state_since", inputSince_},
          {"reason", inputReason_},
          {"patterns", std::move(patterns)},
          {"values", std::move(values)},
          {"occurrences", std::move(occurrences)},
          {"counts",
           {{"blocks", counts_.blocks},
            {"occurrences", counts_.occurrences},
            {"input_overruns", counts_.inputOverruns},
            {"dropped_samples", counts_.droppedSamples},
            {"input_outages", counts_.inputOutages},
            {"seconds_without_input", counts_.secondsWithoutInput},
            {"dropped", std::move(dropped)}}},
          {"history_seconds", HISTORY_SECONDS}};
}

// Gives a copy of the path, so the caller can read the file after it has let go of the lock. Names
// never saved and names already pushed out both give nullopt.
std::optional<std::string> PageState::savedMatch(std::string_view fileName) const {
  const auto found = savedMatches_.find(fileName);
  if (found == savedMatches_.end()) return std::nullopt;
  return found->second;
}

}  // namespace kelvarin::listen
