// --mqtt mqtt[s]://HOST[:PORT]/TOPIC: every event as a message on TOPIC, exactly its
// JSON line, and the listener's availability beside it (mqtt_client.hpp); each
// pattern's own events, its last value and the input's state on topics below TOPIC,
// and with --mqtt-discovery the configurations that make Home Assistant show them
// (mqtt_topics.hpp). While the broker is away or slow the events wait in the sink's
// queue; what does not fit is dropped and counted (mqtt_dropped).

#include "event_sinks.hpp"
#include "mqtt_client.hpp"
#include "mqtt_topics.hpp"

namespace kelvarin::listen {

namespace {

class MqttSink final : public EventSink {
 public:
  MqttSink(MqttTarget target, std::optional<MqttCredentials> credentials, MqttTls tls,
           std::optional<std::string> discoveryPrefix, bool removeOnStop, SinkContext& context)
      : client_(std::move(target), std::move(credentials), std::move(tls)),
        topics_(client_.target().topic, std::move(discoveryPrefix)),
        removeOnStop_(removeOnStop),
        context_(context) {
    if (const std::optional<std::string> status = topics_.homeAssistantStatusTopic()) {
      client_.watchForOnline(*status);
    }
  }

  bool take(const EventRecord& event) override {
    bool sent = client_.publish(client_.target().topic, event.json(), false);
    for (const MqttMessage& message : topics_.messagesFor(event)) {
      sent &= message.retain ? client_.keep(message.topic, message.payload)
                             : client_.publish(message.topic, message.payload, false);
    }
    if (event.kind() == "stopped" && removeOnStop_ && cleanStop(event)) {
      for (const MqttMessage& removal : topics_.discoveryRemoval()) {
        sent &= client_.keep(removal.topic, removal.payload);
      }
    }
    if (!sent && !saidUnsent_) {
      context_.complain("MQTT: events could not be sent to " + client_.target().host + ":" +
                        std::to_string(client_.target().port) +
                        " before the stop; they are counted as mqtt_dropped");
      saidUnsent_ = true;
    }
    return sent;
  }
  void stopBy(SteadyClock::time_point deadline) override { client_.stopBy(deadline); }

 private:
  // Stopped by a signal or at the input's end: not a failure that a restart follows.
  static bool cleanStop(const EventRecord& event) {
    const std::string reason = event.fields().value("reason", "");
    return reason == "signal" || reason == "end of input";
  }

  MqttClient client_;  // closed when the sink goes: "offline", then the disconnection
  MqttTopics topics_;
  bool removeOnStop_;
  SinkContext& context_;
  bool saidUnsent_ = false;
};

}  // namespace

std::unique_ptr<EventSink> openMqttSink(const ListenOptions& options, SinkContext& context) {
  if (!options.mqtt) return nullptr;
  MqttTarget target = parseMqttUrl(*options.mqtt);
  std::optional<MqttCredentials> credentials;
  if (options.mqttUser) {
    credentials = MqttCredentials{*options.mqttUser, std::nullopt};
    if (options.mqttPasswordFile) {
      credentials->password = readPasswordFile(*options.mqttPasswordFile);
    }
  }
  MqttTls tls{options.mqttCaFile, options.mqttCertFile, options.mqttKeyFile};
  return std::make_unique<MqttSink>(std::move(target), std::move(credentials), std::move(tls),
                                    options.mqttDiscovery, options.mqttDiscoveryRemove, context);
}

}  // namespace kelvarin::listen
