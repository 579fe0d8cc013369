// --mqtt against Debian's mosquitto broker: every event, the availability with its
// last will, the reconnection, and the credentials.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>

#include "common/command_line.hpp"
#include "event_lines.hpp"
#include "listen_process.hpp"
#include "mqtt_broker.hpp"
#include "mqtt_client.hpp"
#include "planted_sounds.hpp"
#include "scan/tool_run.hpp"

namespace kelvarin::testing {
namespace {

using namespace std::chrono_literals;

constexpr const char* TOPIC = "kelvarin/test";
constexpr const char* AVAILABILITY = "kelvarin/test/availability";

// A broker, anonymous or with one account, and a subscriber to everything below
// kelvarin/.
class Mqtt : public PlantedSounds {
 protected:
  explicit Mqtt(std::optional<std::pair<std::string, std::string>> account = std::nullopt)
      : broker(std::move(account)) {}

  // The base class writes the sound files first, then the broker must run before anything can
  // subscribe to it. A machine without mosquitto skips these tests instead of failing them.
  // subscribe() returns only after a probe message has come back, so nothing a listener publishes
  // from then on is missed.
  void SetUp() override {
    PlantedSounds::SetUp();
    if (!broker.start()) GTEST_SKIP() << "no MQTT broker: " << broker.failure();
    subscriber = broker.subscribe("kelvarin/#", "kelvarin/probe");
    ASSERT_TRUE(subscriber) << "mosquitto_sub did not subscribe";
  }

  // Members are destroyed in reverse order: the subscriber goes before the broker, whose scratch
  // directory it runs in.
  MqttBroker broker;
  std::unique_ptr<ListenProcess> subscriber;
};

// The next message on TOPIC or its availability (the patterns' topics aside).
std::optional<std::string> nextOnTopic(ListenProcess& subscriber) {
  while (std::optional<std::string> line = subscriber.nextLine(5s)) {
    if (line->starts_with(std::string(TOPIC) + " ") ||
        line->starts_with(std::string(AVAILABILITY) + " ")) {
      return line;
    }
  }
  return std::nullopt;
}

// The subscriber gets "online", then each event exactly as standard output has it, in
// order, then "offline"; a later subscriber finds "offline" kept.
TEST_F(Mqtt, EveryEventAndTheAvailabilityReachTheBroker) {
  ListenProcess listener(listen({"--input", path("recording.wav"), "--mqtt", broker.url(TOPIC)}),
                         dir.path());
  const std::vector<std::string> events = allLines(listener);
  ASSERT_EQ(listener.wait(), 0) << listener.errors();
  ASSERT_EQ(ofKind(events, "occurrence").size(), 2u);

  std::optional<std::string> online = subscriber->lineWith(AVAILABILITY, 5s);
  ASSERT_TRUE(online);
  EXPECT_EQ(*online, std::string(AVAILABILITY) + " online");
  for (const std::string& event : events) {
    EXPECT_EQ(nextOnTopic(*subscriber), std::string(TOPIC) + " " + event);
  }
  EXPECT_EQ(nextOnTopic(*subscriber), std::string(AVAILABILITY) + " offline");

  EXPECT_EQ(broker.retained(AVAILABILITY), std::string(AVAILABILITY) + " offline\n");
}

// Killed without a word, the listener leaves its last will: "offline".
TEST_F(Mqtt, TheLastWillSaysOfflineWhenTheListenerIsKilled) {
  ListenProcess listener(
      listen({"--input", path("recording.wav"), "--realtime", "--mqtt", broker.url(TOPIC)}),
      dir.path());
  ASSERT_EQ(subscriber->lineWith(AVAILABILITY, 5s), std::string(AVAILABILITY) + " online");
  // An event that has come through the broker shows that the listener is connected and publishing
  // before it is killed.
  ASSERT_TRUE(subscriber->lineWith("\"event\":\"started\"", 5s));
  // SIGKILL cannot be caught, so the "offline" below cannot come from the listener: the broker
  // publishes the will when the connection breaks. The status is 128 + 9 = 137.
  EXPECT_EQ(listener.stop(SIGKILL), 128 + SIGKILL);
  EXPECT_EQ(subscriber->lineWith(AVAILABILITY, 5s), std::string(AVAILABILITY) + " offline");
}

// A broker that is not there yet: the events wait, libmosquitto tries again, and once
// the broker is up everything arrives in order.
TEST_F(Mqtt, EventsWaitForABrokerThatComesLater) {
  broker.stop();
  subscriber.reset();
  ListenProcess listener(listen({"--input", path("recording.wav"), "--realtime", "--status-every",
                                 "0.3", "--mqtt", broker.url(TOPIC)}),
                         dir.path());
  ASSERT_TRUE(listener.lineWith("\"event\":\"started\"", 5s));
  std::this_thread::sleep_for(500ms);
  ASSERT_TRUE(broker.start()) << broker.failure();
  subscriber = broker.subscribe("kelvarin/#", "kelvarin/probe");
  ASSERT_TRUE(subscriber);
  // libmosquitto's first pause is a second, doubling from there.
  ASSERT_EQ(subscriber->lineWith(AVAILABILITY, 8s), std::string(AVAILABILITY) + " online");
  const std::optional<std::string> started = subscriber->nextLine(5s);
  ASSERT_TRUE(started);
  EXPECT_EQ(kindOf(started->substr(started->find(' ') + 1)), "started") << *started;
  EXPECT_EQ(listener.stop(SIGTERM), 0);
  EXPECT_TRUE(subscriber->lineWith("\"event\":\"stopped\"", 5s));
  EXPECT_EQ(subscriber->lineWith(AVAILABILITY, 5s), std::string(AVAILABILITY) + " offline");
  // It never had a connection to lose.
  EXPECT_NE(listener.errors().find("cannot reach the broker 127.0.0.1:"), std::string::npos)
      << listener.errors();
  EXPECT_EQ(listener.errors().find("lost the connection"), std::string::npos) << listener.errors();
}

// Pattern files whose names have bytes that are not UTF-8 and control characters (a
// name given with --name must be printable; one from a file's name is made so): every
// line on standard output and every MQTT payload is valid JSON for Python, and the
// command's KELVARIN_NAME holds no control character.
TEST_F(Mqtt, NamesThatAreNotUtf8GiveValidJsonEverywhere) {
  const std::string names = path("names.txt");
  const std::string bad = path("bad\xFF\xFE name\x1B[31m\x9B.wav");
  const std::string tab = path("tab\there\r\n.wav");
  std::filesystem::copy_file(path("a.wav"), bad);
  std::filesystem::copy_file(path("b.wav"), tab);
  ListenProcess listener({listenTool(), bad, tab, path("c.wav"), "--input", path("recording.wav"),
                          "--mqtt", broker.url(TOPIC), "--on-match", "sh", "-c",
                          "printf '%s|' \"$KELVARIN_NAME\" >> \"$0\"", names},
                         dir.path());
  const std::vector<std::string> events = allLines(listener);
  ASSERT_EQ(listener.wait(), 0) << listener.errors();
  ASSERT_EQ(ofKind(events, "occurrence").size(), 2u);
  std::string text;
  for (const std::string& event : events) text += event + "\n";
  EXPECT_EQ(jsonLineProblemsIn(text, dir / "stdout.jsonl"), "");
  EXPECT_NE(text.find(R"("name":"bad\\xff\\xfe name\\x1b[31m\\x9b")"), std::string::npos) << text;

  std::string payloads;
  for (size_t i = 0; i < events.size(); ++i) {
    const std::optional<std::string> message = subscriber->lineWith(std::string(TOPIC) + " {", 5s);
    ASSERT_TRUE(message);
    payloads += message->substr(std::string(TOPIC).size() + 1) + "\n";
  }
  EXPECT_EQ(jsonLineProblemsIn(payloads, dir / "mqtt.jsonl"), "");

  const std::string variables = readWhole(names);
  EXPECT_EQ(variables, "bad\\xff\\xfe name\\x1b[31m\\x9b|tab\\x09here\\x0d\\x0a|");
}

// A broker that takes the connection and never answers: the events on standard output
// come as ever, the run ends in time, and what MQTT could not send is counted and said.
TEST_F(PlantedSounds, ABrokerThatNeverAnswersHoldsUpNothingAndIsCounted) {
  const int silent = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ASSERT_EQ(bind(silent, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  ASSERT_EQ(::listen(silent, 8), 0);
  socklen_t length = sizeof address;
  getsockname(silent, reinterpret_cast<sockaddr*>(&address), &length);
  const std::string url = "mqtt://127.0.0.1:" + std::to_string(ntohs(address.sin_port)) + "/t";

  const auto began = std::chrono::steady_clock::now();
  ListenProcess listener(
      listen({"--input", path("recording.wav"), "--status-every", "0", "--mqtt", url}), dir.path());
  ASSERT_TRUE(listener.lineWith("\"event\":\"occurrence\"", 3s));
  ASSERT_TRUE(listener.lineWith("\"event\":\"occurrence\"", 3s));
  EXPECT_LT(std::chrono::steady_clock::now() - began, 3s) << "the events waited for MQTT";
  const std::optional<std::string> stopped = listener.lineWith("\"event\":\"stopped\"", 10s);
  ASSERT_TRUE(stopped) << listener.errors();
  EXPECT_EQ(field(*stopped, "mqtt_dropped"), "5") << "started, two heard, two occurrences";
  EXPECT_EQ(field(*stopped, "events_dropped"), "0");
  EXPECT_EQ(listener.wait(), 0) << listener.errors();
  EXPECT_NE(listener.errors().find("MQTT: events could not be sent to 127.0.0.1:"),
            std::string::npos)
      << listener.errors();
  close(silent);
}

// The account goes to the broker and, through its client options, to the subscriber. The listener
// gets its password only from the file, so a test can give it a wrong one while the subscriber
// still gets in.
class MqttAccount : public Mqtt {
 protected:
  MqttAccount() : Mqtt(std::make_pair(std::string("listener"), std::string("s3cret pass"))) {}

  // The unnamed stream closes the file at the end of its statement, before chmod sets the mode
  // regardless of the umask. The newline is not part of the password, and the listener has to drop
  // it to be let in.
  void writePassword(const std::string& password, mode_t mode) {
    std::ofstream(dir / "password") << password << "\n";
    chmod((dir / "password").c_str(), mode);
  }
};

TEST_F(MqttAccount, CredentialsComeFromAPasswordFileOnlyItsOwnerCanRead) {
  writePassword("s3cret pass", 0600);
  const std::vector<std::string> arguments{
      "--input",  path("recording.wav"),  "--mqtt",        broker.url(TOPIC), "--mqtt-user",
      "listener", "--mqtt-password-file", path("password")};
  ListenProcess listener(listen(arguments), dir.path());
  ASSERT_EQ(listener.wait(), 0) << listener.errors();
  EXPECT_EQ(subscriber->lineWith(AVAILABILITY, 5s), std::string(AVAILABILITY) + " online");
  EXPECT_TRUE(subscriber->lineWith("\"event\":\"stopped\"", 5s));

  // Read permission for the group alone, 0640 instead of 0600, is enough for a refusal. It comes
  // before any event: status 2 and nothing on standard output.
  chmod((dir / "password").c_str(), 0640);
  ListenProcess refused(listen(arguments), dir.path());
  EXPECT_EQ(refused.wait(), 2);
  EXPECT_NE(refused.errors().find("may be read or changed by others than its owner"),
            std::string::npos)
      << refused.errors();
  EXPECT_EQ(refused.restOfOutput(), "");
}

TEST_F(MqttAccount, AWrongPasswordIsReportedAndTheListenerGoesOn) {
  writePassword("wrong", 0600);
  ListenProcess listener(
      listen({"--input", path("recording.wav"), "--realtime", "--mqtt", broker.url(TOPIC),
              "--mqtt-user", "listener", "--mqtt-password-file", path("password")}),
      dir.path());
  ASSERT_TRUE(listener.lineWith("\"event\":\"started\"", 5s));
  // The refusal is reported at some time after "started", so standard error is polled until the
  // message is there or 5 s are over.
  const auto deadline = std::chrono::steady_clock::now() + 5s;
  while (listener.errors().find("refused the connection") == std::string::npos &&
         std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(50ms);
  }
  EXPECT_NE(listener.errors().find("refused the connection"), std::string::npos)
      << listener.errors();
  // Status 0 after SIGTERM shows that the refused connection did not end the run or turn it into a
  // failure.
  EXPECT_EQ(listener.stop(SIGTERM), 0);
}

TEST(MqttUrl, HostPortAndTopicOrAClearRefusal) {
  struct Case {
    std::string url;
    std::string host;
    int port;
    std::string topic;
  };
  // Without a port, 1883 is taken. The brackets around an IPv6 address keep its colons apart from
  // the port's and are not part of the host.
  const Case good[] = {
      {"mqtt://broker/home/bell", "broker", 1883, "home/bell"},
      {"mqtt://10.0.0.2:1884/t", "10.0.0.2", 1884, "t"},
      {"mqtt://[::1]:8883/a/b/c", "::1", 8883, "a/b/c"},
  };
  for (const Case& c : good) {
    const listen::MqttTarget target = listen::parseMqttUrl(c.url);
    EXPECT_EQ(target.host, c.host) << c.url;
    EXPECT_EQ(target.port, c.port) << c.url;
    EXPECT_EQ(target.topic, c.topic) << c.url;
  }
  // In turn: another scheme, no topic, an empty topic, no host, ports 0, 99999 and "x", the
  // wildcards + and #, which MQTT allows only in subscriptions, and a bracket left open.
  for (const char* bad : {"http://broker/t", "mqtt://broker", "mqtt://broker/", "mqtt://:1883/t",
                          "mqtt://broker:0/t", "mqtt://broker:99999/t", "mqtt://broker:x/t",
                          "mqtt://broker/home/+", "mqtt://broker/home/#", "mqtt://[::1/t"}) {
    EXPECT_THROW(listen::parseMqttUrl(bad), tools::ToolError) << bad;
  }
}

}  // namespace
}  // namespace kelvarin::testing
