// mqtts:// against Debian's mosquitto with a TLS listener that wants a client
// certificate, all certificates made here with openssl: Home Assistant's discovery,
// the patterns' own events and the availability reach a subscriber; a broker whose
// certificate no trusted CA signed is refused with one clear line.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <map>

#include "event_lines.hpp"
#include "listen_process.hpp"
#include "mqtt_broker.hpp"
#include "planted_sounds.hpp"
#include "scan/tool_run.hpp"

namespace kelvarin::testing {
namespace {

using namespace std::chrono_literals;

constexpr const char* BASE = "kelvarin/hall";

// A CA, the broker's certificate for localhost and the listener's, signed by it, and
// another CA that signed neither. EC keys: made in milliseconds.
std::string makeCertificates(const std::filesystem::path& dir) {
  const std::string script = R"(set -e
cd "$0"
key() { openssl genpkey -algorithm EC -pkeyopt ec_paramgen_curve:prime256v1 -out "$1" 2>/dev/null; }
key ca.key; key wrong.key; key server.key; key client.key
openssl req -x509 -new -key ca.key -out ca.pem -days 2 -subj /CN=kelvarin-test-ca
openssl req -x509 -new -key wrong.key -out wrong.pem -days 2 -subj /CN=some-other-ca
openssl req -new -key server.key -out server.csr -subj /CN=localhost
printf 'subjectAltName=DNS:localhost\n' > server.ext
openssl x509 -req -in server.csr -CA ca.pem -CAkey ca.key -CAcreateserial -out server.pem \
  -days 2 -extfile server.ext 2>/dev/null
openssl req -new -key client.key -out client.csr -subj /CN=kelvarin-listen
openssl x509 -req -in client.csr -CA ca.pem -CAkey ca.key -CAcreateserial -out client.pem \
  -days 2 2>/dev/null
chmod 600 client.key server.key
)";
  const ProcessResult made = runProcess({"sh", "-c", script, dir.string()});
  return made.status == 0 ? "" : "openssl failed: " + made.err;
}

class MqttTls : public PlantedSounds {
 protected:
  void SetUp() override {
    PlantedSounds::SetUp();
    if (!installed("openssl")) GTEST_SKIP() << "openssl is not installed";
    const std::string failure = makeCertificates(dir.path());
    ASSERT_EQ(failure, "");
    broker.emplace(std::nullopt, BrokerTls{path("ca.pem"), path("server.pem"), path("server.key"),
                                           true, path("client.pem"), path("client.key")});
    if (!broker->start()) GTEST_SKIP() << "no MQTT broker: " << broker->failure();
    subscriber = broker->subscribe("#", "kelvarin/probe");
    ASSERT_TRUE(subscriber) << "mosquitto_sub did not subscribe over TLS";
  }

  std::vector<std::string> listenOverTls(std::vector<std::string> more) const {
    std::vector<std::string> arguments{
        "--input",         path("recording.wav"), "--status-every",   "0",
        "--mqtt",          broker->url(BASE),     "--mqtt-cert-file", path("client.pem"),
        "--mqtt-key-file", path("client.key")};
    arguments.insert(arguments.end(), more.begin(), more.end());
    return listen(arguments);
  }

  // What the subscriber got up to the listener's "offline", by topic, in order.
  // An empty payload (a retained message taken away) as "".
  std::map<std::string, std::vector<std::string>> messagesUntilOffline(
      std::chrono::milliseconds wait = 10s) {
    std::map<std::string, std::vector<std::string>> byTopic;
    const std::string offline = std::string(BASE) + "/availability offline";
    while (std::optional<std::string> line = subscriber->nextLine(wait)) {
      const size_t space = line->find(' ');
      const std::string payload = space == std::string::npos ? "" : line->substr(space + 1);
      byTopic[line->substr(0, space)].push_back(payload == "(null)" ? "" : payload);
      if (*line == offline) break;
    }
    return byTopic;
  }

  std::optional<MqttBroker> broker;
  std::unique_ptr<ListenProcess> subscriber;
};

TEST_F(MqttTls, DiscoveryPatternEventsAndAvailabilityReachHomeAssistant) {
  ListenProcess listener(listenOverTls({"--mqtt-ca-file", path("ca.pem"), "--mqtt-discovery"}),
                         dir.path());
  const std::vector<std::string> events = allLines(listener);
  ASSERT_EQ(listener.wait(), 0) << listener.errors();
  EXPECT_EQ(listener.errors(), "");
  ASSERT_EQ(ofKind(events, "heard").size(), 2u);
  ASSERT_EQ(ofKind(events, "occurrence").size(), 2u);
  auto messages = messagesUntilOffline();

  EXPECT_EQ(messages[std::string(BASE) + "/availability"],
            (std::vector<std::string>{"online", "offline"}));
  // Every event on the base topic, as standard output has it.
  EXPECT_EQ(messages[BASE], events);
  // One device, an event entity and a value sensor for each of a, b and c, an input.
  for (const std::string name : {"a", "b", "c"}) {
    SCOPED_TRACE(name);
    const std::vector<std::string>& event =
        messages["homeassistant/event/kelvarin_hall/" + name + "/config"];
    ASSERT_EQ(event.size(), 1u);
    EXPECT_EQ(field(event[0], "state_topic"), std::string(BASE) + "/" + name);
    EXPECT_EQ(field(event[0], "availability_topic"), std::string(BASE) + "/availability");
    EXPECT_EQ(messages["homeassistant/sensor/kelvarin_hall/" + name + "_value/config"].size(), 1u);
  }
  EXPECT_EQ(messages["homeassistant/sensor/kelvarin_hall/input/config"].size(), 1u);
  EXPECT_EQ(messages[std::string(BASE) + "/input"],
            (std::vector<std::string>{"listening", "stopped"}));
  // a's own topic: heard, then the occurrence that confirms it; its value kept.
  const std::vector<std::string>& a = messages[std::string(BASE) + "/a"];
  ASSERT_EQ(a.size(), 2u);
  EXPECT_EQ(field(a[0], "event_type"), "heard");
  EXPECT_EQ(field(a[1], "event_type"), "occurrence");
  EXPECT_EQ(field(a[1], "heard"), "[" + field(a[0], "id") + "]");
  EXPECT_EQ(field(a[1], "value"), field(ofKind(events, "occurrence")[0], "value"));
  EXPECT_EQ(messages[std::string(BASE) + "/a/value"],
            std::vector<std::string>{field(a[1], "value")});
  EXPECT_TRUE(messages[std::string(BASE) + "/c"].empty());

  // Retained for a Home Assistant that starts later...
  EXPECT_NE(broker->retained("homeassistant/event/kelvarin_hall/a/config").find("\"event_types\""),
            std::string::npos);
  // ... until a clean stop that is asked to takes the device away.
  ListenProcess again(listenOverTls({"--mqtt-ca-file", path("ca.pem"), "--mqtt-discovery",
                                     "--mqtt-discovery-remove"}),
                      dir.path());
  allLines(again);
  ASSERT_EQ(again.wait(), 0) << again.errors();
  messages = messagesUntilOffline();
  for (const std::string topic :
       {"homeassistant/event/kelvarin_hall/a/config",
        "homeassistant/sensor/kelvarin_hall/input/config", "kelvarin/hall/a/value"}) {
    ASSERT_FALSE(messages[topic].empty()) << topic;
    EXPECT_EQ(messages[topic].back(), "") << topic << ": taken away";
  }
}

// The listener trusts only the other CA: one line says why the broker is refused,
// and the events on standard output come as ever.
TEST_F(MqttTls, ABrokerThatNoTrustedCaSignedIsRefusedWithOneClearLine) {
  ListenProcess listener(listenOverTls({"--mqtt-ca-file", path("wrong.pem")}), dir.path());
  const std::vector<std::string> events = allLines(listener);
  EXPECT_EQ(listener.wait(), 0) << listener.errors();
  EXPECT_EQ(ofKind(events, "occurrence").size(), 2u);
  const std::vector<std::string> lines = splitLines(listener.errors());
  ASSERT_FALSE(lines.empty());
  EXPECT_EQ(
      lines[0],
      "kelvarin-listen: MQTT: cannot reach the broker localhost:" + std::to_string(broker->port()) +
          ": TLS: certificate verify failed: the broker's certificate is not "
          "signed by a CA that --mqtt-ca-file '" +
          path("wrong.pem") + "' holds, or does not name 'localhost'; trying again");
  EXPECT_TRUE(messagesUntilOffline(500ms).empty()) << "nothing reached the broker";
}

// A key that others may read is not used: the run is refused before it starts.
TEST_F(MqttTls, AKeyOthersMayReadIsRefused) {
  chmod(path("client.key").c_str(), 0644);
  ListenProcess listener(listenOverTls({"--mqtt-ca-file", path("ca.pem")}), dir.path());
  EXPECT_EQ(listener.wait(), 2);
  EXPECT_NE(listener.errors().find("the key file (--mqtt-key-file) '" + path("client.key") +
                                   "' may be read or changed by others than its owner"),
            std::string::npos)
      << listener.errors();
}

}  // namespace
}  // namespace kelvarin::testing
