#include "match_command.hpp"

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <map>
#include <thread>

#include "base/printable_text.hpp"
#include "base/unique_fd.hpp"
#include "base/write_all.hpp"
#include "common/command_line.hpp"

extern char** environ;

namespace kelvarin::listen {

namespace {

// How often a wait for a command looks whether the listener wants to stop sooner.
constexpr std::chrono::milliseconds WAIT_SLICE{100};
// What a command leaves running gets this long after SIGTERM before SIGKILL (less
// when the listener stops sooner), and then this long to be gone.
constexpr std::chrono::milliseconds LEFTOVER_GRACE{1000};
constexpr std::chrono::milliseconds REAP_WAIT{200};
// Its output after the group has ended: only what another process (one that left
// the group) still writes keeps the pipe open, and is not waited for longer.
constexpr std::chrono::milliseconds LAST_OUTPUT_WAIT{100};
// Where PATH is not set, as the shells take it.
constexpr const char* DEFAULT_PATH = "/usr/local/bin:/usr/bin:/bin";

bool isProgram(const std::string& file) {
  struct stat status {};
  return ::stat(file.c_str(), &status) == 0 && S_ISREG(status.st_mode) &&
         ::access(file.c_str(), X_OK) == 0;
}

// The file that runs for `name`, as execvp would find it now.
std::string resolveProgram(const std::string& name) {
  const std::string shown = "--on-match " + base::quotedText(name);
  if (name.empty()) throw tools::ToolError("--on-match needs a command");
  if (name.find('/') != std::string::npos) {
    if (isProgram(name)) return name;
    throw tools::ToolError(shown + " is not a program that can be run");
  }
  const char* path = std::getenv("PATH");
  const std::string directories = path ? path : DEFAULT_PATH;
  size_t from = 0;
  for (;;) {
    const size_t colon = directories.find(':', from);
    const std::string directory = directories.substr(from, colon - from);
    const std::string candidate = (directory.empty() ? "." : directory) + "/" + name;
    if (isProgram(candidate)) return candidate;
    if (colon == std::string::npos) break;
    from = colon + 1;
  }
  throw tools::ToolError(shown + ": there is no such program in PATH");
}

// Ours, with the run's variables set over any of the same name.
std::vector<std::string> environmentWith(
    const std::vector<std::pair<std::string, std::string>>& variables) {
  std::map<std::string, std::string> merged;
  for (char** entry = environ; *entry; ++entry) {
    const std::string text = *entry;
    const size_t equals = text.find('=');
    if (equals != std::string::npos) merged[text.substr(0, equals)] = text.substr(equals + 1);
  }
  for (const auto& [name, value] : variables) merged[name] = value;
  std::vector<std::string> result;
  for (const auto& [name, value] : merged) result.push_back(name + "=" + value);
  return result;
}

std::vector<char*> pointersTo(std::vector<std::string>& texts) {
  std::vector<char*> pointers;
  for (std::string& text : texts) pointers.push_back(text.data());
  pointers.push_back(nullptr);
  return pointers;
}

// Frees the spawn settings when it goes out of scope.
struct SpawnSettings {
  SpawnSettings() {
    posix_spawn_file_actions_init(&actions);
    posix_spawnattr_init(&attributes);
  }
  ~SpawnSettings() {
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);
  }
  SpawnSettings(const SpawnSettings&) = delete;
  SpawnSettings& operator=(const SpawnSettings&) = delete;
  posix_spawn_file_actions_t actions;
  posix_spawnattr_t attributes;
};

std::string statusText(int status) {
  if (WIFSIGNALED(status)) return "ended by signal " + std::to_string(WTERMSIG(status));
  return "exited with status " + std::to_string(WEXITSTATUS(status));
}

// A pipe whose ends close when they go.
struct Pipe {
  base::UniqueFd read, write;
  int error = 0;
  Pipe() {
    int ends[2];
    if (::pipe2(ends, O_CLOEXEC) != 0) {
      error = errno;
      return;
    }
    read = base::UniqueFd(ends[0]);
    write = base::UniqueFd(ends[1]);
  }
};

}  // namespace

bool CommandRun::succeeded() const {
  return end == End::Exited && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

MatchCommand::MatchCommand(std::vector<std::string> command, std::chrono::milliseconds timeout)
    : command_(std::move(command)),
      program_(resolveProgram(command_.empty() ? std::string() : command_.front())),
      timeout_(timeout) {
  // What a command leaves behind when it ends comes to us rather than to init, which
  // in a container may never reap it: its process group would never be seen gone.
  ::prctl(PR_SET_CHILD_SUBREAPER, 1);
}

void MatchCommand::complain(const std::string& what) const {
  std::cerr << "kelvarin-listen: --on-match " << base::printableText(command_.front()) << ": "
            << what << "\n";
}

void MatchCommand::stopBy(SteadyClock::time_point deadline) {
  const std::lock_guard lock(mutex_);
  stopBy_ = deadline;
}

SteadyClock::time_point MatchCommand::stopDeadline() const {
  const std::lock_guard lock(mutex_);
  return stopBy_;
}

CommandRun MatchCommand::run(const std::vector<std::pair<std::string, std::string>>& environment,
                             const std::string& input) {
  Pipe in, out;
  if (in.error != 0 || out.error != 0) {
    complain(std::string("no pipe for it: ") + std::strerror(in.error ? in.error : out.error));
    return {CommandRun::End::NotStarted, 0};
  }
  SpawnSettings settings;
  posix_spawn_file_actions_adddup2(&settings.actions, in.read.get(), STDIN_FILENO);
  posix_spawn_file_actions_adddup2(&settings.actions, out.write.get(), STDOUT_FILENO);
  posix_spawn_file_actions_adddup2(&settings.actions, out.write.get(), STDERR_FILENO);
  // Nothing else of ours: not the events file, the sockets or the sound devices.
  posix_spawn_file_actions_addclosefrom_np(&settings.actions, STDERR_FILENO + 1);
  // A process group of its own, to be ended whole; our blocked signals unblocked and
  // the ignored SIGPIPE back to its default.
  sigset_t none, defaults;
  sigemptyset(&none);
  sigemptyset(&defaults);
  sigaddset(&defaults, SIGPIPE);
  posix_spawnattr_setpgroup(&settings.attributes, 0);
  posix_spawnattr_setsigmask(&settings.attributes, &none);
  posix_spawnattr_setsigdefault(&settings.attributes, &defaults);
  posix_spawnattr_setflags(&settings.attributes,
                           POSIX_SPAWN_SETPGROUP | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);

  std::vector<std::string> arguments = command_;
  std::vector<std::string> variables = environmentWith(environment);
  const std::vector<char*> argv = pointersTo(arguments);
  const std::vector<char*> envp = pointersTo(variables);
  pid_t child = 0;
  const int error = posix_spawn(&child, program_.c_str(), &settings.actions, &settings.attributes,
                                argv.data(), envp.data());
  in.read.reset();
  out.write.reset();
  if (error != 0) {
    complain(std::string("cannot be run: ") + std::strerror(error));
    return {CommandRun::End::NotStarted, 0};
  }
  // A pipe takes far more than one event without waiting; a command that does not
  // read it, or has ended already, loses it and nothing else.
  ::fcntl(in.write.get(), F_SETFL, O_NONBLOCK);
  base::writeAll(in.write.get(), input);
  in.write.reset();
  ::fcntl(out.read.get(), F_SETFL, O_NONBLOCK);
  relayed_ = 0;
  endedLine_ = true;
  const CommandRun result = waitFor(child, out.read.get(), SteadyClock::now() + timeout_);
  if (result.end == CommandRun::End::TimedOut) complain("ran longer than the timeout, killed");
  if (result.end == CommandRun::End::Stopped) {
    complain("still ran when the listener stopped, killed");
  }
  if (result.end == CommandRun::End::Exited && !result.succeeded()) {
    complain(statusText(result.status));
  }
  return result;
}

CommandRun MatchCommand::waitFor(pid_t child, int output, SteadyClock::time_point deadline) {
  const base::UniqueFd pidfd(static_cast<int>(::syscall(SYS_pidfd_open, child, 0)));
  CommandRun result;
  for (;;) {
    // Ended, but not yet reaped: its process group id stays its own while we look.
    siginfo_t info{};
    if (::waitid(P_PID, static_cast<id_t>(child), &info, WEXITED | WNOHANG | WNOWAIT) == 0 &&
        info.si_pid == child) {
      break;
    }
    const SteadyClock::time_point stop = stopDeadline();
    const SteadyClock::time_point until = std::min(deadline, stop);
    const auto now = SteadyClock::now();
    if (now >= until) {
      ::kill(-child, SIGKILL);
      result.end = stop < deadline ? CommandRun::End::Stopped : CommandRun::End::TimedOut;
      break;
    }
    const auto slice =
        std::min(std::chrono::ceil<std::chrono::milliseconds>(until - now), WAIT_SLICE);
    pollfd waits[2] = {{output, POLLIN, 0}, {pidfd.get(), POLLIN, 0}};
    ::poll(waits, pidfd.valid() ? 2 : 1,
           static_cast<int>(pidfd.valid() ? slice.count() : std::min<int64_t>(slice.count(), 10)));
    relay(output);
  }
  // What it started and left running ends with it.
  const bool killed = result.end != CommandRun::End::Exited;
  if (!killed) ::kill(-child, SIGTERM);
  ::waitpid(child, &result.status, 0);
  endGroup(child, output, killed);
  return result;
}

void MatchCommand::endGroup(pid_t group, int output, bool killed) {
  // The group's id is not given to another while any of it lives. Its members that
  // lost their parent are ours now (a subreaper), and are reaped here.
  const auto now = SteadyClock::now();
  const auto killAt = killed ? now : std::min(now + LEFTOVER_GRACE, stopDeadline());
  const auto giveUpAt = std::max(killAt, now) + REAP_WAIT;
  for (;;) {
    while (::waitpid(-group, nullptr, WNOHANG) > 0) {
    }
    if (::kill(-group, 0) != 0) break;
    if (!killed && SteadyClock::now() >= killAt) {
      ::kill(-group, SIGKILL);
      killed = true;
    }
    if (SteadyClock::now() >= giveUpAt) break;
    relay(output);
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  const auto lastBy = SteadyClock::now() + LAST_OUTPUT_WAIT;
  for (;;) {
    pollfd wait{output, POLLIN, 0};
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(lastBy - SteadyClock::now());
    if (left.count() <= 0 || ::poll(&wait, 1, static_cast<int>(left.count())) <= 0) break;
    if ((wait.revents & POLLIN) == 0) break;  // POLLHUP alone: every writer has gone
    relay(output);
  }
}

void MatchCommand::relay(int output) {
  char buffer[16 * 1024];
  for (;;) {
    const ssize_t n = ::read(output, buffer, sizeof buffer);
    if (n <= 0) return;
    const size_t bytes = static_cast<size_t>(n);
    const size_t shown =
        relayed_ < OUTPUT_LIMIT_BYTES ? std::min(bytes, OUTPUT_LIMIT_BYTES - relayed_) : 0;
    if (shown > 0) base::writeAll(STDERR_FILENO, std::string_view(buffer, shown));
    if (shown < bytes && relayed_ + shown == OUTPUT_LIMIT_BYTES) {
      // The first byte not shown: said once, on a line of its own.
      if (shown > 0 ? buffer[shown - 1] != '\n' : !endedLine_) base::writeAll(STDERR_FILENO, "\n");
      complain("wrote more than " + std::to_string(OUTPUT_LIMIT_BYTES) +
               " bytes; the rest of this run's output is not shown");
    }
    if (shown > 0) endedLine_ = buffer[shown - 1] == '\n';
    relayed_ += bytes;
  }
}

}  // namespace kelvarin::listen
