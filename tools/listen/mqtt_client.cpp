#include "mqtt_client.hpp"

#include <acl/libacl.h>
#include <fcntl.h>
#include <mosquitto.h>
#include <sys/acl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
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
  constexpr std::string_view PLAIN = "mqtt://", TLS = "mqtts://";
  MqttTarget target;
  std::string_view rest;
  if (url.starts_with(PLAIN)) {
    rest = url.substr(PLAIN.size());
  } else if (url.starts_with(TLS)) {
    rest = url.substr(TLS.size());
    target.tls = true;
    target.port = 8883;
  } else {
    throw ToolError(shown + ": give mqtt://HOST[:PORT]/TOPIC, or mqtts:// for TLS");
  }
  const size_t slash = rest.find('/');
  if (slash == std::string_view::npos || slash + 1 == rest.size()) {
    throw ToolError(shown + ": the topic is missing (mqtt[s]://HOST[:PORT]/TOPIC)");
  }
  std::string_view authority = rest.substr(0, slash);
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

namespace {

// The file opened for reading once it is known to be its owner's alone.
base::UniqueFd openPrivateFile(const std::filesystem::path& file, const std::string& what,
                               const std::string& secret) {
  const std::string shown = what + " '" + file.string() + "'";
  base::UniqueFd fd(::open(file.c_str(), O_RDONLY | O_CLOEXEC));
  struct stat status {};
  if (!fd.valid() || ::fstat(fd.get(), &status) != 0) {
    throw ToolError("cannot read " + shown + ": " + std::strerror(errno));
  }
  if (!S_ISREG(status.st_mode)) throw ToolError(shown + " is not a file");
  if (const std::optional<std::string> others = othersWithAccess(fd.get(), status)) {
    throw ToolError(shown + " may be read or changed by others than its owner (" + *others +
                    "), so its " + secret +
                    " is not used; make it the owner's alone (chmod 600, setfacl -b)");
  }
  return fd;
}

}  // namespace

void checkPrivateFile(const std::filesystem::path& file, const std::string& what) {
  openPrivateFile(file, what, "key");
}

std::string readPasswordFile(const std::filesystem::path& file) {
  const std::string shown = "the password file '" + file.string() + "'";
  const base::UniqueFd fd = openPrivateFile(file, "the password file", "password");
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

namespace {

// A key that wants a passphrase is not asked for one on a terminal: loading it fails.
int noPassphrase(char*, int, int, void*) {
  return 0;
}

// Each TLS file readable before libmosquitto tries it, so that a wrong path is said
// at the start and not as a failed connection; the key only its owner's.
void checkTlsFiles(const MqttTls& tls) {
  for (const auto& [file, option] :
       {std::pair{&tls.caFile, "--mqtt-ca-file"}, std::pair{&tls.certFile, "--mqtt-cert-file"}}) {
    if (!*file) continue;
    const base::UniqueFd fd(::open((*file)->c_str(), O_RDONLY | O_CLOEXEC));
    if (!fd.valid()) {
      throw ToolError(std::string(option) + ": cannot read '" + **file +
                      "': " + std::strerror(errno));
    }
  }
  if (tls.keyFile) checkPrivateFile(*tls.keyFile, "the key file (--mqtt-key-file)");
}

}  // namespace

MqttClient::MqttClient(MqttTarget target, std::optional<MqttCredentials> credentials, MqttTls tls)
    : target_(std::move(target)), caFile_(tls.caFile) {
  static std::once_flag libraryStarted;
  std::call_once(libraryStarted, [] { mosquitto_lib_init(); });
  if (target_.tls) checkTlsFiles(tls);
  client_ = mosquitto_new(nullptr, true, this);
  if (!client_) throw ToolError(std::string("cannot start MQTT: ") + std::strerror(errno));
  if (credentials) {
    mosquitto_username_pw_set(client_, credentials->user.c_str(),
                              credentials->password ? credentials->password->c_str() : nullptr);
  }
  if (target_.tls) {
    auto path = [](const std::optional<std::string>& file) {
      return file ? file->c_str() : nullptr;
    };
    // The broker's certificate must be signed by a CA trusted here and name the host
    // (libmosquitto's defaults, said here so that no one mistakes them for choices).
    int result =
        mosquitto_tls_set(client_, path(tls.caFile), tls.caFile ? nullptr : SYSTEM_CA_DIRECTORY,
                          path(tls.certFile), path(tls.keyFile), &noPassphrase);
    if (result == MOSQ_ERR_SUCCESS) result = mosquitto_tls_opts_set(client_, 1, nullptr, nullptr);
    if (result == MOSQ_ERR_SUCCESS) result = mosquitto_tls_insecure_set(client_, false);
    if (result != MOSQ_ERR_SUCCESS) {
      mosquitto_destroy(client_);
      throw ToolError(std::string("--mqtt: TLS cannot be set up: ") + mosquitto_strerror(result));
    }
  }
  mosquitto_log_callback_set(client_, &MqttClient::onLog);
  mosquitto_message_callback_set(client_, &MqttClient::onMessage);
  const std::string availability = availabilityTopic();
  mosquitto_will_set(client_, availability.c_str(), static_cast<int>(OFFLINE.size()),
                     OFFLINE.data(), EVENT_QOS, true);
  mosquitto_reconnect_delay_set(client_, FIRST_RECONNECT_SECONDS, LONGEST_RECONNECT_SECONDS, true);
  mosquitto_connect_callback_set(client_, &MqttClient::onConnect);
  mosquitto_disconnect_callback_set(client_, &MqttClient::onDisconnect);
  mosquitto_publish_callback_set(client_, &MqttClient::onPublish);
  mosquitto_threaded_set(client_, true);
  loop_ = std::thread([this] { keepConnected(); });
}

// libmosquitto's own thread connects without waiting (mosquitto_connect_async), and
// over TLS that way a broker that refuses the connection or a certificate that fails
// leaves it with no callback and, at times, no further attempt. This thread connects
// waiting for the answer instead, so every failure is seen and said; once connected,
// libmosquitto's loop keeps the connection and comes back by itself after a loss, and
// returns for what it will not try again (TLS), which this thread then tries again.
void MqttClient::keepConnected() {
  bool first = true;
  for (;;) {
    int result =
        first ? mosquitto_connect(client_, target_.host.c_str(), target_.port, KEEPALIVE_SECONDS)
              : mosquitto_reconnect(client_);
    first = false;
    if (result == MOSQ_ERR_SUCCESS) result = mosquitto_loop_forever(client_, -1, 1);
    std::unique_lock lock(mutex_);
    connected_ = false;
    if (closing_) return;
    if (result != MOSQ_ERR_SUCCESS && !reportedTrouble_) {
      std::string why = tlsTroubleLocked();
      if (why.empty()) {
        why = std::string(" (") +
              (result == MOSQ_ERR_ERRNO ? std::strerror(errno) : mosquitto_strerror(result)) + ")";
      }
      complain((connectedOnce_ ? "lost the connection to " : "cannot reach the broker ") +
               where(target_) + why + "; trying again");
      reportedTrouble_ = true;
    }
    wake_.wait_for(lock, reconnectPause_, [this] { return closing_; });
    if (closing_) return;
    reconnectPause_ = std::min<std::chrono::seconds>(
        2 * reconnectPause_, std::chrono::seconds(LONGEST_RECONNECT_SECONDS));
  }
}

std::string MqttClient::tlsTroubleLocked() {
  const std::lock_guard lock(tlsMutex_);
  if (tlsError_.empty()) return "";
  std::string said = ": TLS: " + tlsError_;
  if (tlsError_.find("certificate verify failed") != std::string::npos) {
    said +=
        ": the broker's certificate is not signed by a CA that " +
        (caFile_ ? "--mqtt-ca-file '" + *caFile_ + "' holds" : std::string("the system trusts")) +
        ", or does not name '" + target_.host + "'";
  }
  tlsError_.clear();
  return said;
}

void MqttClient::onLog(mosquitto*, void* self, int level, const char* text) {
  // libmosquitto says what OpenSSL refused only here; the next message about the
  // connection passes it on.
  const std::string_view said(text);
  constexpr std::string_view OPENSSL = "OpenSSL Error";
  if (level != MOSQ_LOG_ERR || !said.starts_with(OPENSSL)) return;
  auto& client = *static_cast<MqttClient*>(self);
  // Not mutex_: libmosquitto may log from a call made with it held.
  const std::lock_guard lock(client.tlsMutex_);
  // "OpenSSL Error[0]: error:0A000086:SSL routines::certificate verify failed"
  const size_t reason = said.rfind(':');
  client.tlsError_ = std::string(reason == std::string_view::npos ? said : said.substr(reason + 1));
}

bool MqttClient::keep(const std::string& topic, const std::string& payload) {
  {
    const std::lock_guard lock(mutex_);
    const auto at = std::find_if(kept_.begin(), kept_.end(),
                                 [&](const auto& message) { return message.first == topic; });
    if (payload.empty()) {
      if (at != kept_.end()) kept_.erase(at);
    } else if (at != kept_.end()) {
      at->second = payload;
    } else {
      kept_.emplace_back(topic, payload);
    }
  }
  return publish(topic, payload, true);
}

void MqttClient::watchForOnline(std::string topic) {
  const std::lock_guard lock(mutex_);
  watched_ = std::move(topic);
  if (connected_) mosquitto_subscribe(client_, nullptr, watched_->c_str(), EVENT_QOS);
}

void MqttClient::sendKeptLocked() {
  for (const auto& [topic, payload] : kept_) sendLocked(topic, payload, true);
}

void MqttClient::onMessage(mosquitto*, void* self, const ::mosquitto_message* message) {
  auto& client = *static_cast<MqttClient*>(self);
  const std::lock_guard lock(client.mutex_);
  const std::string_view payload(static_cast<const char*>(message->payload),
                                 static_cast<size_t>(message->payloadlen));
  if (client.watched_ && message->topic == *client.watched_ && payload == ONLINE &&
      client.connected_) {
    client.sendKeptLocked();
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
  wake_.notify_all();
  // A connection attempt under way is waited for (the sink is left behind if that
  // outlasts the stop's allowance).
  if (loop_.joinable()) loop_.join();
  mosquitto_destroy(client_);
  client_ = nullptr;
}

void MqttClient::onConnect(mosquitto*, void* self, int result) {
  auto& client = *static_cast<MqttClient*>(self);
  {
    const std::lock_guard lock(client.mutex_);
    if (result != 0) {
      if (!client.reportedTrouble_) {
        complain(where(client.target_) + " refused the connection: " +
                 mosquitto_connack_string(result) + client.tlsTroubleLocked() + "; trying again");
      }
      client.reportedTrouble_ = true;
      return;
    }
    if (client.reportedTrouble_) complain("connected to " + where(client.target_));
    client.reportedTrouble_ = false;
    client.reconnectPause_ = std::chrono::seconds(FIRST_RECONNECT_SECONDS);
    // What was in flight on the connection before is libmosquitto's to send again;
    // waiting for its acknowledgements could last for ever.
    client.inFlight_.clear();
    client.sendLocked(client.availabilityTopic(), ONLINE, true);
    client.sendKeptLocked();
    if (client.watched_) {
      mosquitto_subscribe(client.client_, nullptr, client.watched_->c_str(), EVENT_QOS);
    }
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
             where(client.target_) + client.tlsTroubleLocked() + "; trying again");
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
