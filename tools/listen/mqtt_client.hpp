#pragma once

// The connection to an MQTT broker (mqtt://HOST:PORT, or mqtts:// over TLS with the
// broker's certificate checked against the CA certificates given or the system's, and
// its name against the host), kept on a thread of its own, which comes back with
// growing pauses when the broker goes away or refuses. The listener's availability is
// on TOPIC/availability, retained: "online" each time it connects, "offline" when it
// closes, and "offline" as the last will that the broker sends when the listener
// vanishes without closing. Messages go out at QoS 1, on the caller's thread (the MQTT
// sink's), which waits while there is no connection or the broker has not yet taken
// enough of what it was sent. Retained messages that the client keeps (the discovery
// configurations, the states) are sent again on every connection, and when a topic
// it watches says "online" (Home Assistant starting).

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

struct mosquitto;
struct mosquitto_message;

namespace kelvarin::listen {

using SteadyClock = std::chrono::steady_clock;

struct MqttTarget {
  std::string host;
  int port = 1883;
  std::string topic;
  bool tls = false;  // mqtts://
};

// Throws ToolError, saying what is expected, for anything but
// mqtt[s]://HOST[:PORT]/TOPIC with a topic one may publish to (no '+' or '#'). The
// port is 1883 by default, 8883 for mqtts://.
MqttTarget parseMqttUrl(std::string_view url);

// Where the system keeps the CA certificates it trusts (Debian's ca-certificates).
inline constexpr const char* SYSTEM_CA_DIRECTORY = "/etc/ssl/certs";

// The files of a TLS connection: the CA certificates that vouch for the broker (none:
// the system's), and the client's own certificate and key.
struct MqttTls {
  std::optional<std::string> caFile;
  std::optional<std::string> certFile;
  std::optional<std::string> keyFile;
};

// The first line of a password file. Throws ToolError when it cannot be read, and
// when anyone but its owner (and we, when an ACL grants it to us by name, as
// systemd hands a credential to a service) may read or change it: the password is
// not used then.
std::string readPasswordFile(const std::filesystem::path& file);

// The same check for a file of secrets that someone else reads (a private key):
// throws ToolError when it cannot be opened or others may read or change it. `what`
// names it in the message ("the password file").
void checkPrivateFile(const std::filesystem::path& file, const std::string& what);

struct MqttCredentials {
  std::string user;
  std::optional<std::string> password;
};

class MqttClient {
 public:
  // Messages sent that the broker has not acknowledged yet, at most.
  static constexpr size_t MAX_IN_FLIGHT = 100;

  // Starts connecting (and keeps at it); throws ToolError when libmosquitto cannot
  // even begin (no memory, a host name it refuses, TLS files it cannot use).
  MqttClient(MqttTarget target, std::optional<MqttCredentials> credentials, MqttTls tls = {});
  // close() if it was not called.
  ~MqttClient();
  MqttClient(const MqttClient&) = delete;
  MqttClient& operator=(const MqttClient&) = delete;

  // Waits for a connection with room for one more message, then sends it. False
  // when it could not be sent: the deadline of stopBy came first, or the broker
  // refuses it.
  bool publish(const std::string& topic, std::string_view payload, bool retain);
  // A retained message that every connection gets again, sent now as publish()
  // does; an empty payload takes the topic's retained message away and is not kept.
  bool keep(const std::string& topic, const std::string& payload);
  // From the next connection on, "online" on `topic` sends the kept messages again.
  void watchForOnline(std::string topic);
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
  static void onMessage(mosquitto*, void* self, const ::mosquitto_message* message);
  static void onLog(mosquitto*, void* self, int level, const char* text);
  // What went wrong with TLS lately, for the next message about the connection.
  std::string tlsTroubleLocked();
  void sendKeptLocked();
  void keepConnected();  // the connection's thread
  // With mutex_ held, so that its acknowledgement cannot come before it is counted.
  int sendLocked(const std::string& topic, std::string_view payload, bool retain);

  MqttTarget target_;
  std::optional<std::string> caFile_;  // for what a failed check says
  mosquitto* client_ = nullptr;
  std::mutex mutex_;
  std::condition_variable wake_;
  bool connected_ = false;
  bool connectedOnce_ = false;    // "cannot reach" until then, "lost" after
  bool reportedTrouble_ = false;  // one message per outage on standard error
  bool closing_ = false;
  bool saidRefused_ = false;  // a message the broker would not take
  std::set<int> inFlight_;    // message ids sent and not yet acknowledged
  std::vector<std::pair<std::string, std::string>> kept_;  // retained, in the order kept
  std::optional<std::string> watched_;                     // says "online"
  std::mutex tlsMutex_;   // what follows, taken inside mutex_ or alone
  std::string tlsError_;  // libmosquitto's last word about TLS
  SteadyClock::time_point deadline_ = SteadyClock::time_point::max();
  std::chrono::seconds reconnectPause_{1};  // before the next attempt, doubling
  std::thread loop_;
};

}  // namespace kelvarin::listen
