/*
 * Turns a broker URL and an optional password file into a running connection, and moves event
 * payloads over it in order. Callers of publish() only append to waiting_; a sender thread takes
 * from it and calls libmosquitto, whose own thread reports connections and acknowledgements
 * through the callbacks. All three sides meet in the fields guarded by mutex_ and signal each
 * other through the one condition variable wake_. close() ends the sender first, then the
 * connection, and leaves the object unusable for further messages.
 */
#include "mqtt_publisher.hpp"

#include <mosquitto.h>
#include <sys/stat.h>
#include <sys/xattr.h>

#include <cerrno>
#include <charconv>
#include <cstring>
#include <fstream>
#include <iostream>

#include "base/printable_text.hpp"
#include "common/command_line.hpp"

namespace kelvarin::listen {

namespace {

using tools::ToolError;
using SteadyClock = std::chrono::steady_clock;

constexpr int KEEPALIVE_SECONDS = 30;
// libmosquitto's pauses before it tries the broker again: 1 s, doubling up to 30 s.
constexpr unsigned FIRST_RECONNECT_SECONDS = 1;
constexpr unsigned LONGEST_RECONNECT_SECONDS = 30;
constexpr int EVENT_QOS = 1;
constexpr std::string_view ONLINE = "online";
constexpr std::string_view OFFLINE = "offline";

void complain(const std::string& what) {
  std::cerr << "kelvarin-listen: MQTT: " << base::printableText(what) << "\n";
}

std::string where(const MqttTarget& target) {
  return target.host + ":" + std::to_string(target.port);
}

}  // namespace

MqttTarget parseMqttUrl(std::string_view url) {
  const std::string shown = "--mqtt '" + std::string(url) + "'";
  constexpr std::string_view SCHEME = "mqtt://";
  if (!url.starts_with(SCHEME)) {
    throw ToolError(shown + ": give mqtt://HOST[:PORT]/TOPIC");
  }
  std::string_view rest = url.substr(SCHEME.size());
  const size_t slash = rest.find('/');
  if (slash == std::string_view::npos || slash + 1 == rest.size()) {
    throw ToolError(shown + ": the topic is missing (mqtt://HOST[:PORT]/TOPIC)");
  }
  std::string_view authority = rest.substr(0, slash);
  MqttTarget target;
  target.topic = std::string(rest.substr(slash + 1));
  // [v6 address]:port, or host:port, or just the host.
  size_t colon = std::string_view::npos;
  if (authority.starts_with('[')) {
    const size_t close = authority.find(']');
    if (close == std::string_view::npos) throw ToolError(shown + ": ']' is missing");
    target.host = std::string(authority.substr(1, close - 1));
    if (close + 1 < authority.size()) {
      if (authority[close + 1] != ':') throw ToolError(shown + ": ':' must follow ']'");
      colon = close + 1;
    }
  } else {
    // Without a colon this is npos, and substr then takes the whole authority as the host. The
    // last colon counts, so a v6 address has to be in brackets to keep its own colons.
    colon = authority.rfind(':');
    target.host = std::string(authority.substr(0, colon));
  }
  if (colon != std::string_view::npos) {
    const std::string_view digits = authority.substr(colon + 1);
    const auto [end, error] =
        std::from_chars(digits.data(), digits.data() + digits.size(), target.port);
    // from_chars stops at the first character that is no digit, so "18x" is caught only by
    // comparing `end`. It also accepts a minus sign, which the range check turns away. Without a
    // colon the port keeps its default of 1883.
    if (digits.empty() || error != std::errc() || end != digits.data() + digits.size() ||
        target.port < 1 || target.port > 65535) {
      throw ToolError(shown + ": the port must be a number from 1 to 65535");
    }
  }
  if (target.host.empty()) throw ToolError(shown + ": the host is missing");
  if (mosquitto_pub_topic_check(target.topic.c_str()) != MOSQ_ERR_SUCCESS) {
    throw ToolError(shown + ": '" + target.topic +
                    "' cannot be published to (no '+' or '#', no empty parts at the ends)");
  }
  return target;
}

std::string readPasswordFile(const std::filesystem::path& file) {
  const std::string shown = "the password file '" + file.string() + "'";
  struct stat status {};
  if (::stat(file.c_str(), &status) != 0) {
    throw ToolError("cannot read " + shown + ": " + std::strerror(errno));
  }
  if (!S_ISREG(status.st_mode)) throw ToolError(shown + " is not a file");
  // With an access ACL the group bits are the ACL's mask: systemd hands a credential
  // to a service's user that way (the file its owner's, 0400, and read for the user).
  const bool hasAcl = ::getxattr(file.c_str(), "system.posix_acl_access", nullptr, 0) > 0;
  if ((status.st_mode & S_IRWXO) != 0 || (!hasAcl && (status.st_mode & S_IRWXG) != 0)) {
    throw ToolError(shown + " may be read or changed by others than its owner, so its password " +
                    "is not used; make it the owner's alone (chmod 600)");
  }
  std::ifstream in(file);
  std::string password;
  // An empty file fails here, since getline finds nothing to read; a file whose first line is
  // empty gives an empty password.
  if (!in || !std::getline(in, password)) throw ToolError("cannot read " + shown);
  // getline removes only the '\n'; in a file with CRLF line ends the '\r' would otherwise become
  // part of the password.
  if (!password.empty() && password.back() == '\r') password.pop_back();
  return password;
}

// Credentials and the will travel in the CONNECT packet, so both are set before connecting. The
// destructor does not run when a constructor throws, which is why each failing path destroys
// client_ itself.
MqttPublisher::MqttPublisher(MqttTarget target, std::optional<MqttCredentials> credentials)
    : target_(std::move(target)) {
  static std::once_flag libraryStarted;
  std::call_once(libraryStarted, [] { mosquitto_lib_init(); });
  // A null id asks libmosquitto to make one up, which it allows only with a clean session (true).
  // `this` comes back as `self` in the callbacks.
  client_ = mosquitto_new(nullptr, true, this);
  if (!client_) throw ToolError(std::string("cannot start MQTT: ") + std::strerror(errno));
  if (credentials) {
    mosquitto_username_pw_set(client_, credentials->user.c_str(),
                              credentials->password ? credentials->password->c_str() : nullptr);
  }
  const std::string availability = availabilityTopic();
  mosquitto_will_set(client_, availability.c_str(), static_cast<int>(OFFLINE.size()),
                     OFFLINE.data(), EVENT_QOS, true);
  mosquitto_reconnect_delay_set(client_, FIRST_RECONNECT_SECONDS, LONGEST_RECONNECT_SECONDS, true);
  mosquitto_connect_callback_set(client_, &MqttPublisher::onConnect);
  mosquitto_disconnect_callback_set(client_, &MqttPublisher::onDisconnect);
  mosquitto_publish_callback_set(client_, &MqttPublisher::onPublish);
  const int started = mosquitto_loop_start(client_);
  if (started != MOSQ_ERR_SUCCESS) {
    mosquitto_destroy(client_);
    throw ToolError(std::string("cannot start MQTT: ") + mosquitto_strerror(started));
  }
  const int connecting =
      mosquitto_connect_async(client_, target_.host.c_str(), target_.port, KEEPALIVE_SECONDS);
  if (connecting == MOSQ_ERR_INVAL) {
    mosquitto_loop_stop(client_, true);
    mosquitto_destroy(client_);
    throw ToolError("--mqtt: libmosquitto refuses " + where(target_));
  }
  if (connecting != MOSQ_ERR_SUCCESS) {
    // The library's thread is already running and its callbacks use reportedTrouble_ too, hence
    // the lock. Setting it makes this the outage's one message.
    const std::lock_guard lock(mutex_);
    reportedTrouble_ = true;
    complain("cannot reach " + where(target_) + " (" + mosquitto_strerror(connecting) +
             "); trying again");
  }
  // Started last: no throw above can then leave a joinable thread behind, whose destruction would
  // end the program.
  sender_ = std::thread([this] { sendQueue(); });
}

MqttPublisher::~MqttPublisher() {
  // client_ is null once close() has run, so the closing steps are not repeated.
  if (client_) close(std::chrono::milliseconds(0));
}

void MqttPublisher::publish(std::string payload) {
  {
    const std::lock_guard lock(mutex_);
    // With 1000 waiting, the next payload pushes out the oldest and the queue stays at 1000.
    if (waiting_.size() >= MAX_WAITING) {
      waiting_.pop_front();
      ++dropped_;
    }
    waiting_.push_back(std::move(payload));
  }
  wake_.notify_all();
}

uint64_t MqttPublisher::dropped() const {
  const std::lock_guard lock(mutex_);
  return dropped_;
}

// Call it without mutex_, which it takes itself. Only accepted messages count in sent_, so that
// close() does not wait for acknowledgements that cannot come.
bool MqttPublisher::send(const std::string& topic, const std::string& payload, bool retain) {
  const int result =
      mosquitto_publish(client_, nullptr, topic.c_str(), static_cast<int>(payload.size()),
                        payload.data(), EVENT_QOS, retain);
  const std::lock_guard lock(mutex_);
  if (result == MOSQ_ERR_SUCCESS) ++sent_;
  return result == MOSQ_ERR_SUCCESS;
}

// The sender thread: calls into libmosquitto without holding our lock, which its
// callbacks take on its own thread.
void MqttPublisher::sendQueue() {
  const std::string availability = availabilityTopic();
  std::unique_lock lock(mutex_);
  for (;;) {
    // closing_ ends the wait even without a connection; otherwise close() would hang in join().
    wake_.wait(lock,
               [this] { return closing_ || (connected_ && (announce_ || !waiting_.empty())); });
    // Tested before closing_, so a closing sender still empties the queue while connected.
    // "online" goes ahead of the waiting events.
    if (connected_ && (announce_ || !waiting_.empty())) {
      const bool announcing = announce_;
      std::string payload = announcing ? std::string(ONLINE) : std::move(waiting_.front());
      if (announcing) {
        announce_ = false;
      } else {
        waiting_.pop_front();
      }
      lock.unlock();
      // `announcing` doubles as the retain flag: "online" stays with the broker for later
      // subscribers, events do not.
      const bool sent = send(announcing ? availability : target_.topic, payload, announcing);
      wake_.notify_all();  // close() waits for the queue to empty
      lock.lock();
      if (!sent) {
        // The connection went before libmosquitto said so: wait for it to come back.
        connected_ = false;
        if (announcing) {
          announce_ = true;
        } else {
          // Back to the front, because publish() may have appended newer payloads while the lock
          // was released.
          waiting_.push_front(std::move(payload));
        }
      }
      continue;
    }
    if (closing_) break;
  }
}

// Both waits share one deadline: of 2000 ms, a queue that takes 1500 leaves 500 for the
// acknowledgements. The join between them is not bounded by it.
void MqttPublisher::close(std::chrono::milliseconds within) {
  const auto deadline = SteadyClock::now() + within;
  std::unique_lock lock(mutex_);
  // What waits goes out while connected; a connection that is on its way gets until
  // the deadline.
  wake_.wait_until(lock, deadline, [this] { return waiting_.empty() && !announce_; });
  closing_ = true;
  lock.unlock();
  wake_.notify_all();
  sender_.join();
  lock.lock();
  // The sender has ended, so what is left can no longer go out and counts as dropped.
  dropped_ += waiting_.size();
  waiting_.clear();
  const bool connected = connected_;
  lock.unlock();
  // A broker discards the last will on an orderly disconnection, so "offline" has to be sent
  // explicitly.
  if (connected) send(availabilityTopic(), std::string(OFFLINE), true);
  lock.lock();
  wake_.wait_until(lock, deadline, [this] { return acknowledged_ >= sent_; });
  lock.unlock();
  mosquitto_disconnect(client_);
  // Without force this waits for the library's thread to end, which needs the disconnect before
  // it. After that no callback can run, and the client can be destroyed.
  mosquitto_loop_stop(client_, false);
  mosquitto_destroy(client_);
  client_ = nullptr;
}

void MqttPublisher::onConnect(mosquitto*, void* self, int result) {
  auto& publisher = *static_cast<MqttPublisher*>(self);
  {
    const std::lock_guard lock(publisher.mutex_);
    if (result != 0) {
      if (!publisher.reportedTrouble_) {
        complain(where(publisher.target_) +
                 " refused the connection: " + mosquitto_connack_string(result) + "; trying again");
      }
      publisher.reportedTrouble_ = true;
      return;
    }
    // Said only after a reported outage; a first connection that succeeds at once is silent.
    if (publisher.reportedTrouble_) complain("connected to " + where(publisher.target_));
    publisher.reportedTrouble_ = false;
    publisher.connected_ = true;
    // Due on every connection, since the will may have replaced the retained "online" in the
    // meantime.
    publisher.announce_ = true;
  }
  publisher.wake_.notify_all();
}

// No wake-up is needed: losing the connection makes none of the conditions waited for true. After
// a refusal reportedTrouble_ is already set, so no second message follows.
void MqttPublisher::onDisconnect(mosquitto*, void* self, int result) {
  auto& publisher = *static_cast<MqttPublisher*>(self);
  const std::lock_guard lock(publisher.mutex_);
  publisher.connected_ = false;
  if (result != 0 && !publisher.closing_ && !publisher.reportedTrouble_) {
    complain("lost the connection to " + where(publisher.target_) + "; trying again");
    publisher.reportedTrouble_ = true;
  }
}

// At QoS 1 this is called when the broker has acknowledged a message. Availability messages are
// counted here as in send(), which keeps the two totals comparable for close().
void MqttPublisher::onPublish(mosquitto*, void* self, int) {
  auto& publisher = *static_cast<MqttPublisher*>(self);
  {
    const std::lock_guard lock(publisher.mutex_);
    ++publisher.acknowledged_;
  }
  publisher.wake_.notify_all();
}

}  // namespace kelvarin::listen
