#pragma once
// Debian's mosquitto broker for one test, on a free loopback port, with its
// configuration in a scratch directory, and mosquitto_sub as a subscriber that the
// test reads line by line ("TOPIC PAYLOAD").
#include <arpa/inet.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <memory>
#include <optional>
#include <string>
#include <thread>

#include "listen_process.hpp"
#include "support/process.hpp"
#include "support/scratch_directory.hpp"

namespace kelvarin::testing {

inline bool installed(const std::string& program) {
  return runProcess({"sh", "-c", "command -v " + program}).status == 0;
}

// A port that nothing listens on now.
inline int freeLoopbackPort() {
  const int fd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
  socklen_t length = sizeof address;
  getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
  close(fd);
  return ntohs(address.sin_port);
}

inline bool portAnswers(int port) {
  const int fd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(static_cast<uint16_t>(port));
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  const bool connected = connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
  close(fd);
  return connected;
}

// A TLS listener's files (PEM): the CA that signed the broker's certificate, which
// names localhost, and whether clients must show a certificate of that CA too.
struct BrokerTls {
  std::string caFile, certFile, keyFile;
  bool requireClientCertificate = false;
  // The subscriber's own certificate, when one is required.
  std::string clientCertFile, clientKeyFile;
};

class MqttBroker {
 public:
  // `user` and `password`: the only client allowed in; none: anyone.
  explicit MqttBroker(std::optional<std::pair<std::string, std::string>> account = std::nullopt,
                      std::optional<BrokerTls> tls = std::nullopt)
      : port_(freeLoopbackPort()), tls_(std::move(tls)) {
    for (const char* program :
         {"mosquitto", "mosquitto_sub", "mosquitto_pub", "mosquitto_passwd"}) {
      if (!installed(program)) {
        failure_ =
            std::string(program) + " is not installed (Debian: mosquitto, mosquitto-clients)";
        return;
      }
    }
    std::ofstream config(dir_ / "mosquitto.conf");
    config << "listener " << port_ << " 127.0.0.1\n"
           << "persistence false\n";
    if (tls_) {
      config << "cafile " << tls_->caFile << "\ncertfile " << tls_->certFile << "\nkeyfile "
             << tls_->keyFile << "\nrequire_certificate "
             << (tls_->requireClientCertificate ? "true" : "false") << "\n";
      clientOptions_ = {"--cafile", tls_->caFile};
      if (tls_->requireClientCertificate) {
        for (const std::string& option : {std::string("--cert"), tls_->clientCertFile,
                                          std::string("--key"), tls_->clientKeyFile}) {
          clientOptions_.push_back(option);
        }
      }
    }
    // Started as root, the broker would become the user mosquitto, who may not read
    // the scratch directory.
    if (getuid() == 0) config << "user root\n";
    if (account) {
      const ProcessResult made =
          runProcess({"mosquitto_passwd", "-c", "-b", (dir_ / "passwords").string(), account->first,
                      account->second});
      if (made.status != 0) {
        failure_ = "mosquitto_passwd failed: " + made.err;
        return;
      }
      config << "allow_anonymous false\npassword_file " << (dir_ / "passwords").string() << "\n";
      for (const std::string& option :
           {std::string("-u"), account->first, std::string("-P"), account->second}) {
        clientOptions_.push_back(option);
      }
    } else {
      config << "allow_anonymous true\n";
    }
  }
  ~MqttBroker() { stop(); }
  MqttBroker(const MqttBroker&) = delete;
  MqttBroker& operator=(const MqttBroker&) = delete;

  // Starts it and waits until it takes connections; false, with failure(), if not.
  bool start() {
    if (!failure_.empty()) return false;
    broker_ = std::make_unique<ListenProcess>(
        std::vector<std::string>{"mosquitto", "-c", (dir_ / "mosquitto.conf").string()},
        dir_.path());
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (std::chrono::steady_clock::now() < deadline) {
      if (portAnswers(port_)) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    failure_ = "mosquitto did not start: " + broker_->errors();
    return false;
  }
  void stop() {
    if (broker_) broker_->stop(SIGTERM);
    broker_.reset();
  }

  const std::string& failure() const { return failure_; }
  int port() const { return port_; }
  // TLS: by the name its certificate holds.
  std::string url(const std::string& topic) const {
    return (tls_ ? "mqtts://localhost:" : "mqtt://127.0.0.1:") + std::to_string(port_) + "/" +
           topic;
  }

  // mosquitto_sub on `filter`, with topics, as the broker's user if it has one;
  // returned once it is subscribed (a probe message on `probeTopic` has come back).
  std::unique_ptr<ListenProcess> subscribe(const std::string& filter, const std::string& probeTopic,
                                           std::vector<std::string> more = {}) {
    std::vector<std::string> argv = client("mosquitto_sub");
    for (const std::string& option :
         {std::string("-q"), std::string("1"), std::string("-v"), std::string("-t"), filter}) {
      argv.push_back(option);
    }
    argv.insert(argv.end(), more.begin(), more.end());
    auto subscriber = std::make_unique<ListenProcess>(argv, dir_.path());
    std::vector<std::string> probe = client("mosquitto_pub");
    for (const std::string& option :
         {std::string("-t"), probeTopic, std::string("-m"), std::string("probe")}) {
      probe.push_back(option);
    }
    for (int attempt = 0; attempt < 50; ++attempt) {
      runProcess(probe);
      if (subscriber->lineWith(probeTopic + " probe", std::chrono::milliseconds(100))) {
        return subscriber;
      }
    }
    return nullptr;
  }

  // What the broker keeps for `topic` (the retained message), as "TOPIC PAYLOAD", or
  // nothing within a few seconds.
  std::string retained(const std::string& topic) const {
    std::vector<std::string> argv = client("mosquitto_sub");
    for (const std::string& option :
         {std::string("-v"), std::string("-C"), std::string("1"), std::string("-W"),
          std::string("3"), std::string("-t"), topic}) {
      argv.push_back(option);
    }
    return runProcess(argv).out;
  }

 private:
  std::vector<std::string> client(const std::string& program) const {
    std::vector<std::string> argv{program, "-h", tls_ ? "localhost" : "127.0.0.1", "-p",
                                  std::to_string(port_)};
    argv.insert(argv.end(), clientOptions_.begin(), clientOptions_.end());
    return argv;
  }

  ScratchDirectory dir_;
  int port_;
  std::optional<BrokerTls> tls_;
  std::string failure_;
  std::vector<std::string> clientOptions_;
  std::unique_ptr<ListenProcess> broker_;
};

}  // namespace kelvarin::testing
