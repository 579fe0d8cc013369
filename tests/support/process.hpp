#pragma once
// Runs a command with its output captured, for the tests that start the
// built executable or tmux.
#include <fcntl.h>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

namespace kelvarin::testing {

struct ProcessResult {
  int status = -1;  // exit status, or 128 + the signal that ended it
  std::string out;
  std::string err;
};

inline ProcessResult runProcess(const std::vector<std::string>& argv,
                                const std::filesystem::path& directory = ".") {
  int out[2], err[2];
  if (pipe(out) != 0 || pipe(err) != 0) return {};
  const pid_t pid = fork();
  if (pid == 0) {
    if (chdir(directory.c_str()) != 0) _exit(126);
    const int devNull = open("/dev/null", O_RDONLY);
    dup2(devNull, STDIN_FILENO);
    dup2(out[1], STDOUT_FILENO);
    dup2(err[1], STDERR_FILENO);
    for (int fd : {devNull, out[0], out[1], err[0], err[1]}) close(fd);
    std::vector<char*> args;
    for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    execvp(args[0], args.data());
    _exit(127);
  }
  close(out[1]);
  close(err[1]);
  fcntl(out[0], F_SETFL, O_NONBLOCK);
  fcntl(err[0], F_SETFL, O_NONBLOCK);
  ProcessResult result;
  pollfd fds[2] = {{out[0], POLLIN, 0}, {err[0], POLLIN, 0}};
  std::string* sinks[2] = {&result.out, &result.err};
  auto drain = [&] {
    for (int i = 0; i < 2; ++i) {
      char buffer[4096];
      ssize_t n;
      while (fds[i].fd >= 0 && (n = read(fds[i].fd, buffer, sizeof buffer)) > 0)
        sinks[i]->append(buffer, static_cast<size_t>(n));
      if (fds[i].fd >= 0 && n == 0) {  // closed: poll no longer watches it
        close(fds[i].fd);
        fds[i].fd = -1;
      }
    }
  };
  // Until the child has exited, not until the pipes close: a daemon that it
  // starts (the tmux server) may keep them open.
  int status = 0;
  for (;;) {
    poll(fds, 2, 20);
    drain();
    if (waitpid(pid, &status, WNOHANG) == pid) break;
  }
  drain();
  for (const pollfd& f : fds)
    if (f.fd >= 0) close(f.fd);
  result.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  return result;
}

// Starts a command in the background, its standard streams on /dev/null.
inline pid_t startProcess(const std::vector<std::string>& argv,
                          const std::filesystem::path& directory) {
  const pid_t pid = fork();
  if (pid == 0) {
    if (chdir(directory.c_str()) != 0) _exit(126);
    const int devNull = open("/dev/null", O_RDWR);
    for (int fd : {STDIN_FILENO, STDOUT_FILENO, STDERR_FILENO}) dup2(devNull, fd);
    close(devNull);
    std::vector<char*> args;
    for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    execvp(args[0], args.data());
    _exit(127);
  }
  return pid;
}

// Waits for a process from startProcess; its status as runProcess gives it.
inline int waitForProcess(pid_t pid) {
  int status = 0;
  if (waitpid(pid, &status, 0) != pid) return -1;
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

// The executable under test, from the build directory that the test
// registration names.
inline std::filesystem::path kelvarinExecutable() {
  const char* build = std::getenv("KELVARIN_BUILD_DIR");
  return std::filesystem::absolute(std::filesystem::path(build ? build : "") / "src" / "kelvarin");
}

}  // namespace kelvarin::testing
