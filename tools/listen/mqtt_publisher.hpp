#pragma once

// --mqtt mqtt://HOST:PORT/TOPIC: every event as a message on TOPIC (QoS 1), and the
// listener's availability on TOPIC/availability, retained: "online" once connected,
// "offline" when it stops, and "offline" as the last will that the broker sends when
// the listener vanishes without stopping. libmosquitto keeps the connection, and
// comes back with growing pauses when the broker goes away. Publishing never waits:
// events wait in a bounded queue while there is no connection (the oldest dropped
// and counted when it is full) and go out in order once there is.

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>

struct mosquitto;

namespace kelvarin::listen {

struct MqttTarget {
  std::string host;
  int port = 1883;
  std::string topic;
};

// Throws ToolError, saying what is expected, for anything but
// mqtt://HOST[:PORT]/TOPIC with a topic one may publish to (no '+' or '#').
MqttTarget parseMqttUrl(std::string_view url);

// The first line of a password file. Throws ToolError when it cannot be read, and
// when anyone but its owner may read or change it (the password is not used then).
std::string readPasswordFile(const std::filesystem::path& file);

struct MqttCredentials {
  std::string user;
  std::optional<std::string> password;
};

class MqttPublisher {
 public:
  static constexpr size_t MAX_WAITING = 1000;

  // Starts connecting (and keeps at it); throws ToolError when libmosquitto cannot
  // even begin (no memory, a host name it refuses).
  MqttPublisher(MqttTarget target, std::optional<MqttCredentials> credentials);
  // close(0) if close() was not called.
  ~MqttPublisher();
  MqttPublisher(const MqttPublisher&) = delete;
  MqttPublisher& operator=(const MqttPublisher&) = delete;

  // Any thread; never waits.
  void publish(std::string payload);
  // Sends what waits and "offline" while connected, waits at most `within` for the
  // broker to have them, and disconnects.
  void close(std::chrono::milliseconds within);

  std::string availabilityTopic() const { return target_.topic + "/availability"; }
  uint64_t dropped() const;

 private:
  static void onConnect(mosquitto*, void* self, int result);
  static void onDisconnect(mosquitto*, void* self, int result);
  static void onPublish(mosquitto*, void* self, int messageId);
  void sendQueue();
  bool send(const std::string& topic, const std::string& payload, bool retain);

  MqttTarget target_;
  mosquitto* client_ = nullptr;
  mutable std::mutex mutex_;
  std::condition_variable wake_;
  std::deque<std::string> waiting_;
  bool connected_ = false;
  bool announce_ = false;  // "online" is due
  bool closing_ = false;
  bool reportedTrouble_ = false;  // one message per outage on standard error
  uint64_t sent_ = 0;
  uint64_t acknowledged_ = 0;
  uint64_t dropped_ = 0;
  std::thread sender_;
};

}  // namespace kelvarin::listen
