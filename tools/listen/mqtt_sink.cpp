// --mqtt mqtt://HOST[:PORT]/TOPIC: every event as a message on TOPIC, exactly its
// JSON line, and the listener's availability beside it (mqtt_client.hpp). While the
// broker is away or slow the events wait in the sink's queue; what does not fit is
// dropped and counted (mqtt_dropped).

#include "event_sinks.hpp"
#include "mqtt_client.hpp"

namespace kelvarin::listen {

namespace {

class MqttSink final : public EventSink {
 public:
  MqttSink(MqttTarget target, std::optional<MqttCredentials> credentials, SinkContext& context)
      : client_(std::move(target), std::move(credentials)), context_(context) {}

  bool take(const EventRecord& event) override {
    if (client_.publish(client_.target().topic, event.json(), false)) return true;
    if (!saidUnsent_) {
      context_.complain("MQTT: events could not be sent to " + client_.target().host + ":" +
                        std::to_string(client_.target().port) +
                        " before the stop; they are counted as mqtt_dropped");
      saidUnsent_ = true;
    }
    return false;
  }
  void stopBy(SteadyClock::time_point deadline) override { client_.stopBy(deadline); }

 private:
  MqttClient client_;  // closed when the sink goes: "offline", then the disconnection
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
  return std::make_unique<MqttSink>(std::move(target), std::move(credentials), context);
}

}  // namespace kelvarin::listen
