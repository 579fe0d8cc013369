#pragma once
// The built executable in a real terminal: a pane of a tmux server of the
// test's own, which the test types into and reads back.
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include "support/process.hpp"

namespace kelvarin::testing {

inline bool tmuxInstalled() {
  return runProcess({"sh", "-c", "command -v tmux"}).status == 0;
}

// Polls until the condition holds or the time is up. The limit is generous:
// a test depends only on what the program shows in the end, never on how fast
// the machine got there.
inline bool eventuallyTrue(const std::function<bool()>& condition,
                           std::chrono::milliseconds limit = std::chrono::seconds(30)) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (std::chrono::steady_clock::now() < deadline) {
    if (condition()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return condition();
}

// One word for sh, whatever it holds.
inline std::string shellQuoted(const std::string& word) {
  std::string quoted = "'";
  for (char c : word) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return quoted + "'";
}

struct PaneSetup {
  std::filesystem::path directory{};       // the program's working directory
  std::vector<std::string> arguments{};    // after the executable's name
  std::vector<std::string> environment{};  // NAME=value, for the program alone
  std::string shellCommand{};              // a command line for sh to run instead of the executable
  int columns = 80;
  int rows = 25;
  std::chrono::milliseconds patience = std::chrono::seconds(30);  // for shows() and the like
};

// The executable in the one pane of a tmux server on a socket of its own, so
// that tests running at the same time never meet; the server goes with the
// object, and everything in it.
class TmuxPane {
 public:
  explicit TmuxPane(const PaneSetup& setup)
      : socket_("kelvarin-test-" + std::to_string(getpid()) + "-" + std::to_string(++count_)),
        statusFile_(setup.directory / "exit-status"),
        patience_(setup.patience) {
    // The shell writes down how the program ended: tmux's own record of a
    // dead pane's status is not always there in time.
    std::string command;
    for (const std::string& assignment : setup.environment) command.append(assignment).append(" ");
    if (setup.shellCommand.empty()) {
      command.append(shellQuoted(kelvarinExecutable().string()));
      for (const std::string& argument : setup.arguments)
        command.append(" ").append(shellQuoted(argument));
    } else {
      command.append("sh -c ").append(shellQuoted(setup.shellCommand));
    }
    command.append("; echo $? > ").append(shellQuoted(statusFile_.string()));
    // The pane stays when the program has ended, to be read and asked about.
    started_ = tmux({"new-session", "-d", "-s", "k", "-x", std::to_string(setup.columns), "-y",
                     std::to_string(setup.rows), "-c", setup.directory.string(), command, ";",
                     "set-option", "-w", "-t", "k", "remain-on-exit", "on"})
                   .status == 0;
    if (started_) {
      socketFile_ = format("#{socket_path}");
      if (!socketFile_.empty() && socketFile_.back() == '\n') socketFile_.pop_back();
    }
  }
  ~TmuxPane() {
    tmux({"kill-server"});
    // The server leaves its socket behind, and every pane has a new one.
    std::error_code ignored;
    if (!socketFile_.empty()) std::filesystem::remove(socketFile_, ignored);
  }
  TmuxPane(const TmuxPane&) = delete;
  TmuxPane& operator=(const TmuxPane&) = delete;

  bool started() const { return started_; }

  std::string screen() { return tmux({"capture-pane", "-p", "-t", "k"}).out; }
  std::vector<std::string> lines() {
    std::vector<std::string> result;
    std::istringstream in(screen());
    for (std::string line; std::getline(in, line);) result.push_back(line);
    return result;
  }
  bool shows(const std::string& text) {
    return eventually([&] { return screen().find(text) != std::string::npos; });
  }
  bool eventually(const std::function<bool()>& condition) const {
    return eventuallyTrue(condition, patience_);
  }

  // A key by its tmux name ("a", "Up", "C-]").
  void send(const std::string& key) { tmux({"send-keys", "-t", "k", key}); }
  // A key, then a pause, as a person types: the menu discards type-ahead.
  void type(const std::string& key) {
    send(key);
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
  }

  void resize(int columns, int rows) {
    tmux({"resize-window", "-t", "k", "-x", std::to_string(columns), "-y", std::to_string(rows)});
  }
  // A tmux format ("#{alternate_on}") expanded for the pane, with its newline.
  std::string format(const std::string& f) {
    return tmux({"display-message", "-p", "-t", "k", f}).out;
  }

  // The program's exit status once it has ended, else "".
  std::string exitStatus() const {
    std::ifstream in(statusFile_);
    std::string status;
    std::getline(in, status);
    return status;
  }
  bool endsWith(int status) {
    return eventually([&] { return exitStatus() == std::to_string(status); });
  }
  // The program and the shell around it have ended.
  bool ended() {
    return eventually([&] { return format("#{pane_dead}") == "1\n"; });
  }

 private:
  ProcessResult tmux(std::vector<std::string> args) {
    // -u: the pane and what capture-pane prints are UTF-8 whatever the locale;
    // -f /dev/null: no one's own configuration.
    args.insert(args.begin(), {"tmux", "-u", "-f", "/dev/null", "-L", socket_});
    return runProcess(args);
  }

  static inline std::atomic<int> count_ = 0;
  std::string socket_;
  std::filesystem::path statusFile_;
  std::chrono::milliseconds patience_;
  bool started_ = false;
  std::string socketFile_;
};

}  // namespace kelvarin::testing
