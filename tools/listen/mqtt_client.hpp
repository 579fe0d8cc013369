#pragma once

// The connection to an MQTT broker (mqtt://HOST:PORT), kept by libmosquitto on its own
// thread, which comes back with growing pauses when the broker goes away. The
// listener's availability is on TOPIC/availability, retained: "online" each time it
// connects, "offline" when it closes, and "offline" as the last will that the broker
// sends when the listener vanishes without closing. Messages go out at QoS 1, on the
// caller's thread (the MQTT sink's), which waits while there is no connection or the
// broker has not yet taken enough of what it was sent.

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>

struct mosquitto;

namespace kelvarin::listen {

using SteadyClock = std::chrono::steady_clock;

struct MqttTarget {
  std::string host;
  int port = 1883;
  std::string topic;
};

// Throws ToolError, saying what is expected, for anything but
// mqtt://HOST[:PORT]/TOPIC with a topic one may publish to (no '+' or '#').
MqttTarget parseMqttUrl(std::string_view url);

// The first line of a password file. Throws ToolError when it cannot be read, and
// when anyone but its owner (and we, when an ACL grants it to us by name, as
// systemd hands a credential to a service) may read or change it: the password is
// not used then.
std::string readPasswordFile(const std::filesystem::path& file);

struct MqttCredentials {
  std::string user;
  std::optional<std::string> password;
};

class MqttClient {
 public:
  // Messages sent that the broker has not acknowledged yet, at most.
  static constexpr size_t MAX_IN_FLIGHT = 100;

  // Starts connecting (and keeps at it); throws ToolError when libmosquitto cannot
  // even begin (no memory, a host name it refuses).
  MqttClient(MqttTarget target, std::optional<MqttCredentials> credentials);
  // close() if it was not called.
  ~MqttClient();
  MqttClient(const MqttClient&) = delete;
  MqttClient& operator=(const MqttClient&) = delete;

  // Waits for a connection with room for one more message, then sends it. False
  // when it could not be sent: the deadline of stopBy came first, or the broker
  // refuses it.
  bool publish(const std::string& topic, std::string_view payload, bool retain);
  // Any thread: from `deadline` on, nothing waits any more.
  void stopBy(SteadyClock::time_point deadline);
  // "offline" while connected, a wait (until the deadline of stopBy) for the broker to
  // have everything, and the disconnection.
  void close();

  const MqttTarget& target() const { return target_; }
  std::string availabilityTopic() const { return target_.topic + "/availability"; }

 private:
  static void onConnect(mosquitto*, void* self, int result);
  static void onDisconnect(mosquitto*, void* self, int result);
  static void onPublish(mosquitto*, void* self, int messageId);
  // With mutex_ held, so that its acknowledgement cannot come before it is counted.
  int sendLocked(const std::string& topic, std::string_view payload, bool retain);

  MqttTarget target_;
  mosquitto* client_ = nullptr;
  std::mutex mutex_;
  std::condition_variable wake_;
  bool connected_ = false;
  bool connectedOnce_ = false;    // "cannot reach" until then, "lost" after
  bool reportedTrouble_ = false;  // one message per outage on standard error
  bool closing_ = false;
  bool saidRefused_ = false;  // a message the broker would not take
  std::set<int> inFlight_;    // message ids sent and not yet acknowledged
  SteadyClock::time_point deadline_ = SteadyClock::time_point::max();
};

}  // namespace kelvarin::listen
