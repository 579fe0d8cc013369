/*
 * Translates listener events into MQTT messages, each a topic, a payload and a retain flag, and
 * leaves the sending to the caller. The pattern list of a "started" or "reloaded" event is turned
 * into unique topic levels and ids and remembered in patterns_; later events refer to it by
 * number, so such an event has to come first. With a discovery prefix the same list also yields
 * the Home Assistant configurations, and later the empty messages that remove them.
 */
#include "mqtt_topics.hpp"

#include <algorithm>
#include <set>

#include "base/printable_text.hpp"
#include "build_info/build_info.hpp"

namespace kelvarin::listen {

namespace {

// A text as valid UTF-8: bytes that are not part of a character become U+FFFD.
std::string validUtf8(std::string_view text) {
  return Json::parse(jsonLine(Json(std::string(text)))).get<std::string>();
}

// U+0080 to U+009F are the bytes C2 80 to C2 9F in UTF-8, so U+0085 (C2 85) matches and the
// no-break space (C2 A0) does not. The casts matter where char is signed.
bool isC1Control(std::string_view text, size_t at) {
  return static_cast<uint8_t>(text[at]) == 0xC2 && at + 1 < text.size() &&
         static_cast<uint8_t>(text[at + 1]) >= 0x80 && static_cast<uint8_t>(text[at + 1]) <= 0x9F;
}

// The topics of a pattern's own events, of its last value and of the input's state.
std::string patternTopic(const std::string& base, const std::string& level) {
  return base + "/" + level;
}
std::string valueTopic(const std::string& base, const std::string& level) {
  return base + "/" + level + "/value";
}
std::string inputTopic(const std::string& base) {
  return base + "/input";
}

// What a pattern's topic carries of one of its events.
constexpr std::array<std::string_view, 7> PATTERN_FIELDS{"id",   "value", "threshold", "start",
                                                         "time", "heard", "reason"};

// nullopt leaves the retained state on the input topic as it is.
std::optional<std::string> inputStateAfter(const std::string& kind) {
  if (kind == "started" || kind == "input-back") return "listening";
  if (kind == "input-lost") return "lost";
  if (kind == "stopped") return "stopped";
  return std::nullopt;
}

}  // namespace

// Makes a name fit one topic level: '/' would open another level, and '+' and '#' are wildcards
// one may not publish to. "door/bell+" becomes "door_bell_", letters beyond ASCII stay, and an
// empty name with number 3 becomes "pattern_3".
std::string topicLevelOf(std::string_view name, size_t number) {
  const std::string valid = validUtf8(name);
  std::string level;
  for (size_t i = 0; i < valid.size(); ++i) {
    const auto byte = static_cast<uint8_t>(valid[i]);
    if (base::isAsciiControl(byte) || byte == '/' || byte == '+' || byte == '#') {
      level += '_';
    } else if (isC1Control(valid, i)) {
      level += '_';
      // Skips the control's second byte, so that the character gives one '_' and no half of it
      // remains.
      ++i;
    } else {
      level += valid[i];
    }
  }
  return level.empty() ? "pattern_" + std::to_string(number) : level;
}

// Works byte by byte, as Home Assistant takes only ASCII letters, digits, '_' and '-' in these
// ids: "Küche" becomes "K__che", the ü being two bytes. A name with nothing usable gets its number
// instead, an empty one too, since all_of holds for an empty range.
std::string discoveryIdOf(std::string_view name, size_t number) {
  std::string id;
  for (const char c : name) {
    const bool kept = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                      c == '_' || c == '-';
    id += kept ? c : '_';
  }
  const bool meaningless = std::all_of(id.begin(), id.end(), [](char c) { return c == '_'; });
  return meaningless ? "pattern_" + std::to_string(number) : id;
}

// nodeId_ is computed from base_, the parameter having been moved from, so base_ must be declared
// before it.
MqttTopics::MqttTopics(std::string base, std::optional<std::string> discoveryPrefix)
    : base_(std::move(base)),
      prefix_(std::move(discoveryPrefix)),
      nodeId_(discoveryIdOf(base_, 0)) {}

std::optional<std::string> MqttTopics::homeAssistantStatusTopic() const {
  if (!prefix_) return std::nullopt;
  return *prefix_ + "/status";
}

// Needs prefix_ to be set; usePatterns() and discoveryRemoval() check that before they get here.
// With the prefix homeassistant and base home/ear, an event "bell" is at
// homeassistant/event/home_ear/bell/config.
std::string MqttTopics::configTopic(std::string_view component, const std::string& objectId) const {
  return *prefix_ + "/" + std::string(component) + "/" + nodeId_ + "/" + objectId + "/config";
}

Json MqttTopics::device() const {
  // The same identifier in every configuration makes Home Assistant group the entities under one
  // device.
  return {{"identifiers", Json::array({"kelvarin-listen_" + nodeId_})},
          {"name", "Kelvarin " + validUtf8(base_)},
          {"manufacturer", "Kelvarin"},
          {"model", "kelvarin-listen"},
          {"sw_version", std::string(build_info::projectVersion())}};
}

Json MqttTopics::entity(const std::string& name, const std::string& uniqueSuffix,
                        const std::string& stateTopic, std::string_view icon) const {
  // object_id makes the entity ids (event.kelvarin_NODE_NAME) what the README says.
  const std::string id = "kelvarin_" + nodeId_ + "_" + uniqueSuffix;
  return {{"name", name},
          {"unique_id", id},
          {"object_id", id},
          {"state_topic", stateTopic},
          {"availability_topic", base_ + "/availability"},
          {"device", device()},
          {"icon", std::string(icon)},
          {"qos", 1}};
}

std::vector<MqttMessage> MqttTopics::configsOf(const Pattern& pattern) const {
  Json event =
      entity(pattern.name, pattern.objectId, patternTopic(base_, pattern.level), "mdi:ear-hearing");
  event["event_types"] = Json::array();
  // Home Assistant accepts only the event types announced here; messagesFor() filters by the same
  // list.
  for (const std::string_view type : EVENT_TYPES) event["event_types"].push_back(type);
  Json value = entity(pattern.name + " value", pattern.objectId + "_value",
                      valueTopic(base_, pattern.level), "mdi:gauge");
  value["state_class"] = "measurement";
  return {{configTopic("event", pattern.objectId), jsonLine(event), true},
          {configTopic("sensor", pattern.objectId + "_value"), jsonLine(value), true}};
}

// Position decides the number, counted from 1, by which events name a pattern.
void MqttTopics::usePatterns(const Json& patterns, std::vector<MqttMessage>& out) {
  std::vector<Pattern> now;
  std::set<std::string> levels, ids;
  for (size_t i = 0; i < patterns.size(); ++i) {
    const std::string name = patterns[i].value("name", "");
    const std::string number = std::to_string(i + 1);
    Pattern pattern{validUtf8(name), topicLevelOf(name, i + 1), discoveryIdOf(name, i + 1)};
    // Different names can end up equal: "a/b" and "a+b" both give "a_b", and the second becomes
    // "a_b_2". Levels and ids are checked apart because they replace different characters.
    if (levels.contains(pattern.level)) pattern.level += "_" + number;
    if (ids.contains(pattern.objectId)) pattern.objectId += "_" + number;
    levels.insert(pattern.level);
    ids.insert(pattern.objectId);
    now.push_back(std::move(pattern));
  }
  if (prefix_) {
    std::set<std::string> kept;
    for (const Pattern& pattern : now) {
      for (MqttMessage& config : configsOf(pattern)) {
        kept.insert(config.topic);
        out.push_back(std::move(config));
      }
    }
    // Patterns that a reload took away go from Home Assistant too.
    for (const Pattern& gone : patterns_) {
      for (const MqttMessage& config : configsOf(gone)) {
        // Compared by topic, so a pattern that only changed its place keeps its configuration. An
        // empty retained message makes the broker forget the old one.
        if (!kept.contains(config.topic)) out.push_back({config.topic, "", true});
      }
    }
    if (!inputAnnounced_) {
      out.push_back({configTopic("sensor", "input"),
                     jsonLine(entity("Input", "input", inputTopic(base_), "mdi:microphone")),
                     true});
      inputAnnounced_ = true;
    }
  }
  // Only now, as the loop above still needs the former list. It is stored without discovery too,
  // for the topics of later events.
  patterns_ = std::move(now);
}

std::vector<MqttMessage> MqttTopics::messagesFor(const EventRecord& event) {
  std::vector<MqttMessage> out;
  const std::string& kind = event.kind();
  const Json& fields = event.fields();
  if ((kind == "started" || kind == "reloaded") && fields.contains("patterns")) {
    usePatterns(fields["patterns"], out);
  }
  const bool patternEvent =
      std::find(EVENT_TYPES.begin(), EVENT_TYPES.end(), kind) != EVENT_TYPES.end();
  if (patternEvent && fields.contains("pattern")) {
    const auto number = fields["pattern"].get<size_t>();
    // Pattern 2 is patterns_[1]; 0 or a number beyond the list gives no pattern message.
    if (number >= 1 && number <= patterns_.size()) {
      const Pattern& pattern = patterns_[number - 1];
      Json payload = {{"event_type", kind}};
      for (const std::string_view name : PATTERN_FIELDS) {
        const std::string key(name);
        if (fields.contains(key)) payload[key] = fields[key];
      }
      out.push_back({patternTopic(base_, pattern.level), jsonLine(payload), false});
      if (kind == "occurrence" && fields.contains("value")) {
        // Retained, unlike the event itself: a later subscriber gets the last value, but no past
        // event as if it were new.
        out.push_back({valueTopic(base_, pattern.level), jsonLine(fields["value"]), true});
      }
    }
  }
  if (const std::optional<std::string> state = inputStateAfter(kind)) {
    out.push_back({inputTopic(base_), *state, true});
  }
  return out;
}

// Ask for this after messagesFor() has handled the stop event, which puts a retained "stopped" on
// the input topic that is cleared here. Without a prefix nothing is removed, the retained values
// included.
std::vector<MqttMessage> MqttTopics::discoveryRemoval() const {
  std::vector<MqttMessage> out;
  if (!prefix_) return out;
  for (const Pattern& pattern : patterns_) {
    for (const MqttMessage& config : configsOf(pattern)) out.push_back({config.topic, "", true});
    out.push_back({valueTopic(base_, pattern.level), "", true});
  }
  out.push_back({configTopic("sensor", "input"), "", true});
  out.push_back({inputTopic(base_), "", true});
  return out;
}

}  // namespace kelvarin::listen
