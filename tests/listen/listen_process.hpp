#pragma once
// kelvarin-listen (or any program) run in the background with pipes on its standard
// streams: the test writes its input in pieces, reads its events line by line as
// they come, with a deadline, and sends it signals.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

namespace kelvarin::testing {

class ListenProcess {
 public:
  using Clock = std::chrono::steady_clock;

  // `environment`: variables set for the child on top of ours.
  ListenProcess(const std::vector<std::string>& argv, const std::filesystem::path& directory,
                const std::vector<std::pair<std::string, std::string>>& environment = {}) {
    int in[2], out[2], err[2];
    if (pipe2(in, O_CLOEXEC) != 0 || pipe2(out, O_CLOEXEC) != 0 || pipe2(err, O_CLOEXEC) != 0) {
      return;
    }
    pid_ = fork();
    if (pid_ == 0) {
      if (chdir(directory.c_str()) != 0) _exit(126);
      for (const auto& [name, value] : environment) setenv(name.c_str(), value.c_str(), 1);
      dup2(in[0], STDIN_FILENO);
      dup2(out[1], STDOUT_FILENO);
      dup2(err[1], STDERR_FILENO);
      std::vector<char*> args;
      for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
      args.push_back(nullptr);
      execvp(args[0], args.data());
      _exit(127);
    }
    close(in[0]);
    close(out[1]);
    close(err[1]);
    input_ = in[1];
    output_ = out[0];
    errors_ = err[0];
    fcntl(output_, F_SETFL, O_NONBLOCK);
    fcntl(errors_, F_SETFL, O_NONBLOCK);
  }

  ~ListenProcess() {
    if (pid_ > 0 && !status_) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
    for (int fd : {input_, output_, errors_})
      if (fd >= 0) close(fd);
  }
  ListenProcess(const ListenProcess&) = delete;
  ListenProcess& operator=(const ListenProcess&) = delete;

  pid_t pid() const { return pid_; }

  bool write(std::span<const uint8_t> bytes) {
    while (!bytes.empty()) {
      const ssize_t n = ::write(input_, bytes.data(), bytes.size());
      if (n <= 0) return false;
      bytes = bytes.subspan(static_cast<size_t>(n));
    }
    return true;
  }
  void closeInput() {
    if (input_ >= 0) close(input_);
    input_ = -1;
  }

  // Stops reading standard output, as a reader that went away.
  void closeOutput() {
    if (output_ >= 0) close(output_);
    output_ = -1;
  }

  // The next whole line of standard output, waiting at most `timeout`.
  std::optional<std::string> nextLine(std::chrono::milliseconds timeout) {
    const auto deadline = Clock::now() + timeout;
    for (;;) {
      const size_t end = out_.find('\n', consumed_);
      if (end != std::string::npos) {
        std::string line = out_.substr(consumed_, end - consumed_);
        consumed_ = end + 1;
        return line;
      }
      const auto left =
          std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
      if (left.count() <= 0 || output_ < 0) return std::nullopt;
      readAvailable(left);
    }
  }

  // The next line of standard output whose text holds `part`, skipping others.
  std::optional<std::string> lineWith(const std::string& part, std::chrono::milliseconds timeout) {
    const auto deadline = Clock::now() + timeout;
    for (;;) {
      const auto left =
          std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
      if (left.count() <= 0) return std::nullopt;
      std::optional<std::string> line = nextLine(left);
      if (!line) return std::nullopt;
      if (line->find(part) != std::string::npos) return line;
    }
  }

  // Sends a signal and waits for the end; the exit status, or 128 + the signal.
  int stop(int signal, std::chrono::milliseconds timeout = std::chrono::seconds(10)) {
    kill(pid_, signal);
    return wait(timeout);
  }

  // Waits for the end, reading what it writes meanwhile; -1 when it did not end in time
  // (it is killed then).
  int wait(std::chrono::milliseconds timeout = std::chrono::seconds(10)) {
    if (status_) return *status_;
    const auto deadline = Clock::now() + timeout;
    for (;;) {
      int raw = 0;
      if (waitpid(pid_, &raw, WNOHANG) == pid_) {
        while (readAvailable(std::chrono::milliseconds(0))) {
        }
        status_ = WIFEXITED(raw) ? WEXITSTATUS(raw) : 128 + WTERMSIG(raw);
        return *status_;
      }
      if (Clock::now() >= deadline) {
        kill(pid_, SIGKILL);
        waitpid(pid_, nullptr, 0);
        status_ = -1;
        return -1;
      }
      readAvailable(std::chrono::milliseconds(20));
    }
  }

  // Everything on standard output so far that nextLine has not given, and all of
  // standard error.
  std::string restOfOutput() {
    while (readAvailable(std::chrono::milliseconds(0))) {
    }
    return out_.substr(consumed_);
  }
  const std::string& errors() {
    while (readAvailable(std::chrono::milliseconds(0))) {
    }
    return err_;
  }

 private:
  // Reads what comes within `timeout`; true when anything came.
  bool readAvailable(std::chrono::milliseconds timeout) {
    if (output_ < 0 && errors_ < 0) return false;
    pollfd fds[2] = {{output_, POLLIN, 0}, {errors_, POLLIN, 0}};
    poll(fds, 2, static_cast<int>(timeout.count()));
    bool any = false;
    std::string* sinks[2] = {&out_, &err_};
    int* owned[2] = {&output_, &errors_};
    for (int i = 0; i < 2; ++i) {
      if (*owned[i] < 0) continue;
      char buffer[4096];
      ssize_t n;
      while ((n = read(*owned[i], buffer, sizeof buffer)) > 0) {
        sinks[i]->append(buffer, static_cast<size_t>(n));
        any = true;
      }
      if (n == 0) {  // closed: nothing more can come
        close(*owned[i]);
        *owned[i] = -1;
      }
    }
    return any;
  }

  pid_t pid_ = -1;
  int input_ = -1, output_ = -1, errors_ = -1;
  std::string out_, err_;
  size_t consumed_ = 0;
  std::optional<int> status_;
};

// The built tools, from the build directory that the test registration names.
inline std::filesystem::path builtTool(const std::string& path) {
  const char* build = std::getenv("KELVARIN_BUILD_DIR");
  return std::filesystem::absolute(std::filesystem::path(build ? build : ".") / path);
}

inline std::string listenTool() {
  return builtTool("tools/listen/kelvarin-listen").string();
}

}  // namespace kelvarin::testing
