#include "mqtt_client.hpp"

#include <acl/libacl.h>
#include <fcntl.h>
#include <mosquitto.h>
#include <sys/acl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cstring>
#include <iostream>

#include "base/printable_text.hpp"
#include "base/unique_fd.hpp"
#include "common/command_line.hpp"

namespace kelvarin::listen {

namespace {

using tools::ToolError;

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

// Frees an ACL of libacl's when it goes.
struct Acl {
  explicit Acl(acl_t acl) : acl(acl) {}
  ~Acl() {
    if (acl) acl_free(acl);
  }
  Acl(const Acl&) = delete;
  Acl& operator=(const Acl&) = delete;
  acl_t acl;
};

// Whether an ACL entry lets its user or group read or change the file, within the mask.
bool readsOrWrites(acl_entry_t entry, bool masked, acl_permset_t mask) {
  acl_permset_t permissions = nullptr;
  if (acl_get_permset(entry, &permissions) != 0) return true;
  for (const acl_perm_t permission : {ACL_READ, ACL_WRITE}) {
    if (acl_get_perm(permissions, permission) == 1 &&
        (!masked || acl_get_perm(mask, permission) == 1)) {
      return true;
    }
  }
  return false;
}

// Who but the owner may read or change the open file, as its mode and its access ACL
// say: nothing, or the first of them. A user named in the ACL that is we ourselves is
// allowed: systemd hands a credential to a service's user that way (the file root's,
// 0400, and read for the user).
std::optional<std::string> othersWithAccess(int fd, const struct stat& status) {
  if ((status.st_mode & S_IRWXO) != 0) return "everyone";
  Acl acl(acl_get_fd(fd));
  if (!acl.acl) {
    // No ACLs on this file system: the mode says it all.
    if (errno == ENOTSUP && (status.st_mode & S_IRWXG) == 0) return std::nullopt;
    if (errno == ENOTSUP) return "its group";
    return "anyone (its ACL cannot be read: " + std::string(std::strerror(errno)) + ")";
  }
  acl_permset_t mask = nullptr;
  bool masked = false;
  acl_entry_t entry = nullptr;
  for (int which = ACL_FIRST_ENTRY; acl_get_entry(acl.acl, which, &entry) == 1;
       which = ACL_NEXT_ENTRY) {
    acl_tag_t tag = ACL_UNDEFINED_TAG;
    if (acl_get_tag_type(entry, &tag) == 0 && tag == ACL_MASK) {
      masked = acl_get_permset(entry, &mask) == 0;
    }
  }
  for (int which = ACL_FIRST_ENTRY; acl_get_entry(acl.acl, which, &entry) == 1;
       which = ACL_NEXT_ENTRY) {
    acl_tag_t tag = ACL_UNDEFINED_TAG;
    if (acl_get_tag_type(entry, &tag) != 0) return "anyone (its ACL cannot be read)";
    if (tag == ACL_GROUP_OBJ && readsOrWrites(entry, masked, mask)) return "its group";
    if (tag == ACL_GROUP && readsOrWrites(entry, masked, mask)) return "a group its ACL names";
    if (tag == ACL_USER) {
      auto* const user = static_cast<uid_t*>(acl_get_qualifier(entry));
      const bool ours = user && (*user == ::geteuid() || *user == status.st_uid);
      if (user) acl_free(user);
      if (!ours && readsOrWrites(entry, masked, mask)) return "a user its ACL names";
    }
  }
  return std::nullopt;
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
    colon = authority.rfind(':');
    target.host = std::string(authority.substr(0, colon));
  }
  if (colon != std::string_view::npos) {
    const std::string_view digits = authority.substr(colon + 1);
    const auto [end, error] =
        std::from_chars(digits.data(), digits.data() + digits.size(), target.port);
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
  const base::UniqueFd fd(::open(file.c_str(), O_RDONLY | O_CLOEXEC));
  struct stat status {};
  if (!fd.valid() || ::fstat(fd.get(), &status) != 0) {
    throw ToolError("cannot read " + shown + ": " + std::strerror(errno));
  }
  if (!S_ISREG(status.st_mode)) throw ToolError(shown + " is not a file");
  if (const std::optional<std::string> others = othersWithAccess(fd.get(), status)) {
    throw ToolError(shown + " may be read or changed by others than its owner (" + *others +
                    "), so its password is not used; make it the owner's alone (chmod 600, " +
                    "setfacl -b)");
  }
  std::string text;
  char buffer[4096];
  ssize_t n = 0;
  while (text.find('\n') == std::string::npos &&
         (n = ::read(fd.get(), buffer, sizeof buffer)) > 0) {
    text.append(buffer, static_cast<size_t>(n));
  }
  if (n < 0) throw ToolError("cannot read " + shown + ": " + std::strerror(errno));
  if (text.empty()) throw ToolError("cannot read " + shown + ": it is empty");
  std::string password = text.substr(0, text.find('\n'));
  if (!password.empty() && password.back() == '\r') password.pop_back();
  return password;
}

MqttClient::MqttClient(MqttTarget target, std::optional<MqttCredentials> credentials)
    : target_(std::move(target)) {
  static std::once_flag libraryStarted;
  std::call_once(libraryStarted, [] { mosquitto_lib_init(); });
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
  mosquitto_connect_callback_set(client_, &MqttClient::onConnect);
  mosquitto_disconnect_callback_set(client_, &MqttClient::onDisconnect);
  mosquitto_publish_callback_set(client_, &MqttClient::onPublish);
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
    const std::lock_guard lock(mutex_);
    reportedTrouble_ = true;
    complain("cannot reach the broker " + where(target_) + " (" + mosquitto_strerror(connecting) +
             "); trying again");
  }
}

MqttClient::~MqttClient() {
  if (client_) close();
}

int MqttClient::sendLocked(const std::string& topic, std::string_view payload, bool retain) {
  int id = 0;
  const int result =
      mosquitto_publish(client_, &id, topic.c_str(), static_cast<int>(payload.size()),
                        payload.data(), EVENT_QOS, retain);
  if (result == MOSQ_ERR_SUCCESS) inFlight_.insert(id);
  return result;
}

bool MqttClient::publish(const std::string& topic, std::string_view payload, bool retain) {
  std::unique_lock lock(mutex_);
  for (;;) {
    while (!connected_ || inFlight_.size() >= MAX_IN_FLIGHT) {
      if (SteadyClock::now() >= deadline_) return false;
      if (deadline_ == SteadyClock::time_point::max()) {
        wake_.wait(lock);
      } else {
        wake_.wait_until(lock, deadline_);
      }
    }
    const int result = sendLocked(topic, payload, retain);
    if (result == MOSQ_ERR_SUCCESS) return true;
    if (result == MOSQ_ERR_NO_CONN || result == MOSQ_ERR_CONN_LOST) {
      // Gone before libmosquitto said so: wait for it to come back.
      connected_ = false;
      continue;
    }
    if (!saidRefused_) {
      complain(std::string("a message to '") + topic +
               "' cannot be sent: " + mosquitto_strerror(result));
      saidRefused_ = true;
    }
    return false;
  }
}

void MqttClient::stopBy(SteadyClock::time_point deadline) {
  {
    const std::lock_guard lock(mutex_);
    deadline_ = deadline;
  }
  wake_.notify_all();
}

void MqttClient::close() {
  std::unique_lock lock(mutex_);
  closing_ = true;
  if (connected_) sendLocked(availabilityTopic(), OFFLINE, true);
  const SteadyClock::time_point until =
      deadline_ == SteadyClock::time_point::max() ? SteadyClock::now() : deadline_;
  wake_.wait_until(lock, until, [this] { return inFlight_.empty(); });
  lock.unlock();
  mosquitto_disconnect(client_);
  mosquitto_loop_stop(client_, false);
  mosquitto_destroy(client_);
  client_ = nullptr;
}

void MqttClient::onConnect(mosquitto*, void* self, int result) {
  auto& client = *static_cast<MqttClient*>(self);
  {
    const std::lock_guard lock(client.mutex_);
    if (result != 0) {
      if (!client.reportedTrouble_) {
        complain(where(client.target_) +
                 " refused the connection: " + mosquitto_connack_string(result) + "; trying again");
      }
      client.reportedTrouble_ = true;
      return;
    }
    if (client.reportedTrouble_) complain("connected to " + where(client.target_));
    client.reportedTrouble_ = false;
    // What was in flight on the connection before is libmosquitto's to send again;
    // waiting for its acknowledgements could last for ever.
    client.inFlight_.clear();
    client.sendLocked(client.availabilityTopic(), ONLINE, true);
    client.connected_ = true;
    client.connectedOnce_ = true;
  }
  client.wake_.notify_all();
}

void MqttClient::onDisconnect(mosquitto*, void* self, int result) {
  auto& client = *static_cast<MqttClient*>(self);
  const std::lock_guard lock(client.mutex_);
  client.connected_ = false;
  if (result != 0 && !client.closing_ && !client.reportedTrouble_) {
    complain((client.connectedOnce_ ? "lost the connection to " : "cannot reach the broker ") +
             where(client.target_) + "; trying again");
    client.reportedTrouble_ = true;
  }
}

void MqttClient::onPublish(mosquitto*, void* self, int messageId) {
  auto& client = *static_cast<MqttClient*>(self);
  {
    const std::lock_guard lock(client.mutex_);
    client.inFlight_.erase(messageId);
  }
  client.wake_.notify_all();
}

}  // namespace kelvarin::listen
