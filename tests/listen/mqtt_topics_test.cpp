// What the MQTT sink publishes beside the event stream: the patterns' topics and
// payloads, and Home Assistant's discovery configurations held against the fields
// that Home Assistant documents for MQTT event and sensor entities.
#include "mqtt_topics.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <regex>
#include <set>
#include <string>
#include <vector>

namespace kelvarin::listen {
namespace {

// The configuration variables of home-assistant.io's "MQTT Event" and "MQTT Sensor"
// pages (integrations/event.mqtt, integrations/sensor.mqtt), and those of `device`.
const std::set<std::string> COMMON_FIELDS{"availability",
                                          "availability_mode",
                                          "availability_template",
                                          "availability_topic",
                                          "device",
                                          "device_class",
                                          "enabled_by_default",
                                          "encoding",
                                          "entity_category",
                                          "icon",
                                          "json_attributes_template",
                                          "json_attributes_topic",
                                          "name",
                                          "object_id",
                                          "payload_available",
                                          "payload_not_available",
                                          "qos",
                                          "state_topic",
                                          "unique_id",
                                          "value_template"};
// Accepted beside COMMON_FIELDS when a configuration's topic names the event component; the same
// key on a sensor fails the test.
const std::set<std::string> EVENT_ONLY{"event_types"};
const std::set<std::string> SENSOR_ONLY{"expire_after", "force_update", "last_reset_value_template",
                                        "state_class", "unit_of_measurement"};
// Checked against the keys of the nested "device" object, a level below the configuration's own,
// which is why "name" stands both here and in COMMON_FIELDS.
const std::set<std::string> DEVICE_FIELDS{
    "configuration_url", "connections", "hw_version", "identifiers",
    "manufacturer",      "model",       "name",       "suggested_area",
    "sw_version",        "via_device"};
// Required: state_topic for both, event_types for an event; unique_id and device for
// an entity that discovery ties to a device.
const std::vector<std::string> REQUIRED{"state_topic", "unique_id", "device", "availability_topic"};

// An event that carries the pattern list, as "started" and "reloaded" do here. Patterns are
// numbered from 1 in the order of the names, so {"doorbell", "kettle"} makes kettle pattern 2, the
// number a later event must use to refer to it. Names go in as given, duplicates included.
EventRecord patternsEvent(const std::string& kind, const std::vector<std::string>& names) {
  Json patterns = Json::array();
  for (size_t p = 0; p < names.size(); ++p) {
    patterns.push_back({{"pattern", p + 1}, {"name", names[p]}, {"file", names[p] + ".wav"}});
  }
  EventRecord event(kind, WallClock::now());
  event.add("patterns", patterns);
  return event;
}

// Order is lost, and of several messages on one topic the last one stays, so counts are taken on
// the vector instead. Tests look topics up with at(), which throws and so fails the test when a
// message was not published.
std::map<std::string, MqttMessage> byTopic(const std::vector<MqttMessage>& messages) {
  std::map<std::string, MqttMessage> map;
  for (const MqttMessage& message : messages) map[message.topic] = message;
  return map;
}

TEST(MqttTopics, DiscoveryConfigurationsHoldHomeAssistantsDocumentedFields) {
  MqttTopics topics("home/hall", "homeassistant");
  const std::vector<MqttMessage> configs =
      topics.messagesFor(patternsEvent("started", {"doorbell", "smoke alarm"}));
  // A discovery topic: PREFIX/COMPONENT/NODE/OBJECT/config, ids of [a-zA-Z0-9_-].
  const std::regex topic("homeassistant/(event|sensor)/home_hall/([a-zA-Z0-9_-]+)/config");
  // The ids are gathered across both components, so an event and a sensor that shared a unique_id
  // would fail as well.
  std::set<std::string> uniqueIds, components;
  size_t configCount = 0;
  for (const MqttMessage& message : configs) {
    std::smatch parts;
    // The whole topic has to match. State messages such as home/hall/input are passed over here,
    // and so is a configuration whose id holds a forbidden character; the count after the loop is
    // what catches the latter.
    if (!std::regex_match(message.topic, parts, topic)) continue;
    ++configCount;
    SCOPED_TRACE(message.topic);
    EXPECT_TRUE(message.retain);
    const Json config = Json::parse(message.payload);
    // The first capture is the component, which decides whether EVENT_ONLY or SENSOR_ONLY extends
    // the common fields.
    const bool event = parts[1] == "event";
    components.insert(parts[1]);
    for (const auto& [key, value] : config.items()) {
      const bool documented =
          COMMON_FIELDS.contains(key) || (event ? EVENT_ONLY : SENSOR_ONLY).contains(key);
      EXPECT_TRUE(documented) << "'" << key << "' is not a documented field";
    }
    for (const std::string& key : REQUIRED) EXPECT_TRUE(config.contains(key)) << key;
    for (const auto& [key, value] : config["device"].items()) {
      EXPECT_TRUE(DEVICE_FIELDS.contains(key)) << "device '" << key << "'";
    }
    EXPECT_FALSE(config["device"]["identifiers"].empty());
    EXPECT_EQ(config["availability_topic"], "home/hall/availability");
    // insert() gives false in .second for an id already seen, so a repeated unique_id fails at the
    // message that repeats it.
    EXPECT_TRUE(uniqueIds.insert(config["unique_id"].get<std::string>()).second);
    if (event) {
      std::vector<std::string> types(MqttTopics::EVENT_TYPES.begin(),
                                     MqttTopics::EVENT_TYPES.end());
      // Compared as JSON arrays, so the order of EVENT_TYPES counts too.
      EXPECT_EQ(config["event_types"], Json(types));
    }
  }
  // Per pattern an event and a value sensor, and the input's sensor, one device.
  EXPECT_EQ(configCount, 5u);
  EXPECT_EQ(components, (std::set<std::string>{"event", "sensor"}));
  const auto map = byTopic(configs);
  const Json bell = Json::parse(map.at("homeassistant/event/home_hall/doorbell/config").payload);
  EXPECT_EQ(bell["state_topic"], "home/hall/doorbell");
  EXPECT_EQ(bell["object_id"], "kelvarin_home_hall_doorbell")
      << "event.kelvarin_home_hall_doorbell";
  // The topic and the id treat the space differently: "smoke alarm" keeps it as a topic level but
  // becomes smoke_alarm in the discovery topic, whose ids allow no space.
  const Json smoke =
      Json::parse(map.at("homeassistant/sensor/home_hall/smoke_alarm_value/config").payload);
  EXPECT_EQ(smoke["state_topic"], "home/hall/smoke alarm/value");
  EXPECT_EQ(map.at("home/hall/input").payload, "listening");
}

// An event entity takes {"event_type": ...} with attributes beside it; the value
// sensor the last occurrence's value; the input sensor the input's state.
TEST(MqttTopics, APatternsEventsGoToItsTopicAsEventEntitiesTakeThem) {
  MqttTopics topics("home/hall", "homeassistant");
  // The messages are not needed, but the call is: it teaches topics which name belongs to which
  // pattern number, and the events below rely on that.
  topics.messagesFor(patternsEvent("started", {"doorbell", "kettle"}));
  EventRecord heard("heard", WallClock::now());
  heard.add("id", 4).add("pattern", 2).add("name", "kettle").add("value", 41).add("threshold", 27);
  heard.add("start", "2024-05-01T12:00:00.000+02:00").add("start_seconds", 12.5);
  const std::vector<MqttMessage> out = topics.messagesFor(heard);
  // A "heard" gives one message although it carries a value: the value topic waits for the
  // occurrence.
  ASSERT_EQ(out.size(), 1u);
  EXPECT_EQ(out[0].topic, "home/hall/kettle");
  // Not retained, so a subscriber that comes later is not handed an old sound as if it were new.
  EXPECT_FALSE(out[0].retain);
  const Json payload = Json::parse(out[0].payload);
  EXPECT_EQ(payload["event_type"], "heard");
  EXPECT_EQ(payload["value"], 41);
  EXPECT_EQ(payload["id"], 4);
  EXPECT_TRUE(payload.contains("start") && payload.contains("time"));
  EXPECT_FALSE(payload.contains("start_seconds")) << "the payload stays small";

  EventRecord occurrence("occurrence", WallClock::now());
  // No name is given, yet the message must go to kettle's topic: pattern 2 is resolved through the
  // list from "started".
  occurrence.add("pattern", 2).add("value", 43).add("heard", Json::array({4}));
  const auto map = byTopic(topics.messagesFor(occurrence));
  EXPECT_EQ(Json::parse(map.at("home/hall/kettle").payload)["heard"], Json::array({4}));
  // The value travels as bare text, not as a JSON object, and is retained so that a later
  // subscriber gets the last one.
  EXPECT_EQ(map.at("home/hall/kettle/value"), (MqttMessage{"home/hall/kettle/value", "43", true}));

  for (const auto& [kind, state] : std::vector<std::pair<std::string, std::string>>{
           {"input-lost", "lost"}, {"input-back", "listening"}, {"stopped", "stopped"}}) {
    // The whole vector is compared, so each of these events gives this one message and no other.
    // Even "stopped" leaves the discovery configurations alone; taking them away is the separate
    // call discoveryRemoval().
    const std::vector<MqttMessage> expected{{"home/hall/input", state, true}};
    EXPECT_EQ(topics.messagesFor(EventRecord(kind, WallClock::now())), expected) << kind;
  }
}

TEST(MqttTopics, NamesBecomeTopicLevelsAndIdsThatWork) {
  struct Case {
    std::string name;
    std::string level, id;
  };
  // "/" would open a further topic level, and "+" and "#" are MQTT wildcards that a published
  // topic may not hold. The id replaces byte by byte: the "ü" is two bytes in UTF-8, hence two
  // underscores. A byte that is not UTF-8 becomes U+FFFD in the level (EF BF BD) but a single "_"
  // in the id. "..." is a usable level but leaves no letter or digit for an id, so the id falls
  // back to the pattern's number.
  const Case cases[] = {
      {"doorbell", "doorbell", "doorbell"},
      {"front/door", "front_door", "front_door"},
      {"a+b#c", "a_b_c", "a_b_c"},
      {"tab\there", "tab_here", "tab_here"},
      {"Türklingel", "Türklingel", "T__rklingel"},
      {"bad\xFF", "bad\xEF\xBF\xBD", "bad_"},
      {"", "pattern_3", "pattern_3"},
      {"...", "...", "pattern_3"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(topicLevelOf(c.name, 3), c.level) << c.name;
    EXPECT_EQ(discoveryIdOf(c.name, 3), c.id) << c.name;
  }
  // Two patterns of one name get topics and entities of their own.
  MqttTopics topics("t", "ha");
  // The first "bell" keeps the plain name and the second gets "_2", in the state topic and in the
  // discovery id alike.
  const auto map = byTopic(topics.messagesFor(patternsEvent("started", {"bell", "bell"})));
  EXPECT_EQ(Json::parse(map.at("ha/event/t/bell/config").payload)["state_topic"], "t/bell");
  EXPECT_EQ(Json::parse(map.at("ha/event/t/bell_2/config").payload)["state_topic"], "t/bell_2");
}

// A reload that drops a pattern takes its entities away; a stop that is asked to takes
// the whole device away; without discovery nothing goes under any prefix.
TEST(MqttTopics, DiscoveryFollowsReloadsAndIsRemovedWhenAsked) {
  MqttTopics topics("t", "ha");
  topics.messagesFor(patternsEvent("started", {"bell", "kettle"}));
  // The new list is held against the one from "started": kettle is missing, so its entities go,
  // while bell's configuration is sent again.
  const auto reloaded = byTopic(topics.messagesFor(patternsEvent("reloaded", {"bell"})));
  // An empty retained payload is how MQTT deletes a retained message, and Home Assistant removes
  // the entity when its configuration topic turns empty.
  EXPECT_EQ(reloaded.at("ha/event/t/kettle/config"),
            (MqttMessage{"ha/event/t/kettle/config", "", true}));
  EXPECT_EQ(reloaded.at("ha/sensor/t/kettle_value/config").payload, "");
  EXPECT_FALSE(reloaded.at("ha/event/t/bell/config").payload.empty());
  EXPECT_FALSE(reloaded.contains("ha/sensor/t/input/config")) << "announced once";

  std::set<std::string> removed;
  for (const MqttMessage& m : topics.discoveryRemoval()) {
    EXPECT_TRUE(m.retain && m.payload.empty()) << m.topic;
    removed.insert(m.topic);
  }
  // Kettle is absent because the reload already dropped it. Besides the configurations, the
  // retained state topics t/bell/value and t/input are cleared, or the broker would go on handing
  // them out.
  EXPECT_EQ(removed,
            (std::set<std::string>{"ha/event/t/bell/config", "ha/sensor/t/bell_value/config",
                                   "ha/sensor/t/input/config", "t/bell/value", "t/input"}));
  EXPECT_EQ(topics.homeAssistantStatusTopic(), "ha/status");

  // No discovery prefix: the patterns' own topics still work, but there is nothing to remove and
  // no status topic to follow.
  MqttTopics plain("t", std::nullopt);
  for (const MqttMessage& m : plain.messagesFor(patternsEvent("started", {"bell"}))) {
    EXPECT_FALSE(m.topic.starts_with("ha/")) << m.topic;
  }
  EXPECT_TRUE(plain.discoveryRemoval().empty());
  EXPECT_EQ(plain.homeAssistantStatusTopic(), std::nullopt);
}

}  // namespace
}  // namespace kelvarin::listen
