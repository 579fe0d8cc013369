#pragma once

// What the MQTT sink publishes beside each event's line on TOPIC (mqtt_sink.cpp):
//
// - TOPIC/NAME for each pattern: its heard, occurrence and withdrawn events, each a
//   small JSON object ({"event_type":"heard","value":57,"start":...,"time":...}) that a
//   Home Assistant event entity takes as it is, or an automation's MQTT trigger;
// - TOPIC/NAME/value: the value of the pattern's last occurrence, retained;
// - TOPIC/input: the input's state, retained: listening, lost, stopped;
// - with discovery, Home Assistant's configurations, retained, under PREFIX: one
//   device for the listener (the one that publishes to TOPIC), an event entity and a
//   value sensor per pattern and an input sensor, each available while
//   TOPIC/availability says "online".
//
// NAME is the pattern's name as a topic level may hold it: valid UTF-8, with '/', '+',
// '#' and control characters as '_' (a name taken already gets "_N", N its pattern's
// number). Discovery's ids keep only [a-zA-Z0-9_-].

#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "event_record.hpp"

namespace kelvarin::listen {

struct MqttMessage {
  std::string topic;
  std::string payload;  // empty and retained: the retained message is taken away
  bool retain = false;
  friend bool operator==(const MqttMessage&, const MqttMessage&) = default;
};

class MqttTopics {
 public:
  // The kinds of event a pattern's topic carries, as its event entity lists them.
  static constexpr std::array<std::string_view, 3> EVENT_TYPES{"heard", "occurrence", "withdrawn"};

  // `base`: the --mqtt topic; `discoveryPrefix`: Home Assistant's, if announced.
  MqttTopics(std::string base, std::optional<std::string> discoveryPrefix);

  // What an event makes known beside its line, in the order to send: a started or
  // reloaded event the discovery configurations of its patterns (and the removal of
  // those gone), a pattern's events their small payload and value, the input's
  // events its state.
  std::vector<MqttMessage> messagesFor(const EventRecord& event);
  // The removal of every configuration this listener has published.
  std::vector<MqttMessage> discoveryRemoval() const;
  // Where Home Assistant says that it has started ("online"): the configurations
  // are sent again then. None without discovery.
  std::optional<std::string> homeAssistantStatusTopic() const;

  const std::string& base() const { return base_; }

 private:
  struct Pattern {
    std::string name;      // valid UTF-8
    std::string level;     // its topic level
    std::string objectId;  // its discovery id
  };
  void usePatterns(const Json& patterns, std::vector<MqttMessage>& out);
  std::vector<MqttMessage> configsOf(const Pattern& pattern) const;
  Json device() const;
  Json entity(const std::string& name, const std::string& uniqueSuffix,
              const std::string& stateTopic, std::string_view icon) const;
  std::string configTopic(std::string_view component, const std::string& objectId) const;

  std::string base_;
  std::optional<std::string> prefix_;
  std::string nodeId_;
  std::vector<Pattern> patterns_;
  bool inputAnnounced_ = false;
};

// A pattern name as one topic level, and as an id of discovery, with the pattern's
// number (1, 2, ...) for one that comes out empty.
std::string topicLevelOf(std::string_view name, size_t number);
std::string discoveryIdOf(std::string_view name, size_t number);

}  // namespace kelvarin::listen
