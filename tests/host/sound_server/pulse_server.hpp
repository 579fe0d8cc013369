#pragma once
// A private PulseAudio server for one test, in a scratch directory: a null
// sink at the card's own format (6144 Hz, unsigned 8-bit, mono), so that what
// is played into it reaches its monitor byte for byte, and a unix socket that
// its clients find through PULSE_SERVER, set for this process and the
// processes it starts. It can be killed, frozen and started again on the same
// socket, as a desktop's server that crashes or restarts.
#include <fcntl.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "support/process.hpp"
#include "support/scratch_directory.hpp"

namespace kelvarin::testing {

// As SDL names them: the null sink's description, and its monitor's.
inline constexpr const char* NULL_SINK = "Null Output";
inline constexpr const char* NULL_SINK_MONITOR = "Monitor of Null Output";
// As pactl, paplay and parecord name the monitor.
inline constexpr const char* NULL_SINK_MONITOR_SOURCE = "kelvarin_null.monitor";

// Where `program` is on PATH; empty when it is not installed.
inline std::filesystem::path findProgram(const std::string& program) {
  const char* path = std::getenv("PATH");
  std::istringstream directories(path ? path : "/usr/bin:/bin");
  for (std::string directory; std::getline(directories, directory, ':');) {
    const std::filesystem::path candidate = std::filesystem::path(directory) / program;
    if (access(candidate.c_str(), X_OK) == 0) return candidate;
  }
  return {};
}

class PulseServer {
 public:
  // How long a start may take before the server counts as unable to start.
  static constexpr std::chrono::seconds START_PATIENCE{15};

  // `startNow` false: set up, for a start() later.
  explicit PulseServer(bool startNow = true) {
    for (const char* program : {"pulseaudio", "pactl", "paplay", "parecord"}) {
      if (findProgram(program).empty()) {
        failure_ =
            std::string(program) + " is not installed (Debian: pulseaudio, pulseaudio-utils)";
        return;
      }
    }
    for (const char* sub : {"home", "run"}) std::filesystem::create_directories(dir_ / sub);
    chmod((dir_ / "run").c_str(), 0700);
    socket_ = dir_ / "run" / "native";
    std::ofstream(dir_ / "server.pa")
        << "load-module module-null-sink sink_name=kelvarin_null format=u8 rate=6144 channels=1\n"
        << "load-module module-native-protocol-unix socket=" << socket_.string()
        << " auth-anonymous=1\n";
    setenv("PULSE_SERVER", ("unix:" + socket_.string()).c_str(), 1);
    if (startNow) start();
  }
  ~PulseServer() {
    kill();
    unsetenv("PULSE_SERVER");
  }
  PulseServer(const PulseServer&) = delete;
  PulseServer& operator=(const PulseServer&) = delete;

  // Why the server could not be started; empty once it answers.
  const std::string& failure() const { return failure_; }
  const std::filesystem::path& directory() const { return dir_.path(); }

  // Starts the server and waits until it answers. False, with failure(), when
  // it does not within START_PATIENCE.
  bool start() {
    // Everything the child needs is made before the fork: a test may run
    // the executable on another thread meanwhile.
    const std::string log = (dir_ / "server.log").string();
    const std::string program = findProgram("pulseaudio").string();
    const std::string config = (dir_ / "server.pa").string();
    std::vector<std::string> arguments{
        program, "--daemonize=no", "-n", "-F", config, "--exit-idle-time=-1", "--use-pid-file=no"};
    std::vector<std::string> environment{"HOME=" + (dir_ / "home").string(),
                                         "XDG_RUNTIME_DIR=" + (dir_ / "run").string()};
    for (char** entry = environ; *entry; ++entry) {
      const std::string_view text(*entry);
      if (!text.starts_with("HOME=") && !text.starts_with("XDG_RUNTIME_DIR="))
        environment.emplace_back(text);
    }
    std::vector<char*> argv, envp;
    for (std::string& a : arguments) argv.push_back(a.data());
    for (std::string& e : environment) envp.push_back(e.data());
    argv.push_back(nullptr);
    envp.push_back(nullptr);
    pid_ = fork();
    if (pid_ == 0) {
      const int devNull = open("/dev/null", O_RDONLY);
      const int out = open(log.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
      dup2(devNull, STDIN_FILENO);
      dup2(out, STDOUT_FILENO);
      dup2(out, STDERR_FILENO);
      // Runs as root here and in CI; the server's warning about it is harmless.
      execve(argv[0], argv.data(), envp.data());
      _exit(127);
    }
    const auto deadline = std::chrono::steady_clock::now() + START_PATIENCE;
    while (std::chrono::steady_clock::now() < deadline) {
      int status = 0;
      if (waitpid(pid_, &status, WNOHANG) == pid_) {
        pid_ = -1;
        failure_ = "pulseaudio stopped at once: " + lastLines(log);
        return false;
      }
      if (runProcess({"pactl", "info"}).status == 0) {
        failure_.clear();
        return true;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    kill();
    failure_ = "pulseaudio did not answer within " + std::to_string(START_PATIENCE.count()) +
               " s: " + lastLines(log);
    return false;
  }

  // As a crash: SIGKILL, and the server is gone when this returns.
  void kill() {
    if (pid_ <= 0) return;
    thaw();
    ::kill(pid_, SIGKILL);
    waitpid(pid_, nullptr, 0);
    pid_ = -1;
  }
  // As a server that hangs, and goes on again.
  void freeze() {
    if (pid_ > 0) ::kill(pid_, SIGSTOP);
  }
  void thaw() {
    if (pid_ > 0) ::kill(pid_, SIGCONT);
  }

 private:
  static std::string lastLines(const std::filesystem::path& log) {
    std::ifstream in(log);
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    std::string text;
    for (size_t i = lines.size() > 3 ? lines.size() - 3 : 0; i < lines.size(); ++i)
      text += lines[i] + " / ";
    return text.empty() ? "(no output)" : text;
  }

  ScratchDirectory dir_;
  std::filesystem::path socket_;
  pid_t pid_ = -1;
  std::string failure_;
};

}  // namespace kelvarin::testing
