#include "match_commands.hpp"

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <iostream>
#include <map>

#include "base/printable_text.hpp"
#include "base/write_all.hpp"

extern char** environ;

namespace kelvarin::listen {

namespace {

using SteadyClock = std::chrono::steady_clock;

// How often a wait for a command looks whether the listener wants to stop sooner.
constexpr std::chrono::milliseconds WAIT_SLICE{100};

void complain(const std::string& command, const std::string& what) {
  std::cerr << "kelvarin-listen: --on-match " << base::printableText(command) << ": " << what
            << "\n";
}

// Ours, with the job's variables set over any of the same name.
std::vector<std::string> environmentWith(
    const std::vector<std::pair<std::string, std::string>>& variables) {
  // A map, so that each name occurs once in the result and the job's value replaces ours.
  std::map<std::string, std::string> merged;
  for (char** entry = environ; *entry; ++entry) {
    const std::string text = *entry;
    const size_t equals = text.find('=');
    // Split at the first '=', since a value may hold more of them: "A=b=c" is A with the value
    // "b=c". An entry without any is left out.
    if (equals != std::string::npos) merged[text.substr(0, equals)] = text.substr(equals + 1);
  }
  for (const auto& [name, value] : variables) merged[name] = value;
  std::vector<std::string> result;
  for (const auto& [name, value] : merged) result.push_back(name + "=" + value);
  return result;
}

// The pointers lead into the strings themselves, so `texts` must outlive them and stay unchanged.
// The null at the end is how the spawn call finds the end of the list.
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
  // A copy would destroy the same settings twice.
  SpawnSettings(const SpawnSettings&) = delete;
  SpawnSettings& operator=(const SpawnSettings&) = delete;
  posix_spawn_file_actions_t actions;
  posix_spawnattr_t attributes;
};

std::string statusText(int status) {
  if (WIFSIGNALED(status)) return "ended by signal " + std::to_string(WTERMSIG(status));
  return "exited with status " + std::to_string(WEXITSTATUS(status));
}

}  // namespace

// The thread starts in the initialiser of the last member declared, so everything runQueue() uses
// has been built by then. Keep thread_ last in the class.
MatchCommands::MatchCommands(std::vector<std::string> command, std::chrono::milliseconds timeout,
                             size_t queueCapacity)
    : command_(std::move(command)),
      timeout_(timeout),
      capacity_(queueCapacity),
      thread_([this] { runQueue(); }) {}

// After an earlier finish() the thread is no longer joinable and nothing is left to do.
MatchCommands::~MatchCommands() {
  if (thread_.joinable()) finish(std::chrono::milliseconds(0));
}

void MatchCommands::submit(MatchJob job) {
  {
    const std::lock_guard lock(mutex_);
    // The new job is the one dropped; those already waiting keep their places. The command that is
    // running has left the queue and takes up no room in it.
    if (stopping_ || queue_.size() >= capacity_) {
      ++counts_.dropped;
      return;
    }
    queue_.push_back(std::move(job));
  }
  wake_.notify_one();
}

void MatchCommands::finish(std::chrono::milliseconds within) {
  {
    const std::lock_guard lock(mutex_);
    // Set together under the lock: runQueue() looks at both before each job, and waitFor() reads
    // stopBy_ again in each round.
    stopping_ = true;
    stopBy_ = SteadyClock::now() + within;
  }
  wake_.notify_one();
  if (thread_.joinable()) thread_.join();
}

CommandCounts MatchCommands::counts() const {
  const std::lock_guard lock(mutex_);
  return counts_;
}

void MatchCommands::runQueue() {
  std::unique_lock lock(mutex_);
  for (;;) {
    wake_.wait(lock, [this] { return stopping_ || !queue_.empty(); });
    // An empty queue gets past the wait only when stopping. With jobs left, a stop lets them run
    // until stopBy_; finish(0) has that time pass at once, so they are counted as dropped below.
    if (queue_.empty() || (stopping_ && SteadyClock::now() >= stopBy_)) break;
    const MatchJob job = std::move(queue_.front());
    queue_.pop_front();
    // submit() and counts() must not wait for a command, and runOne() takes this same mutex
    // itself, so holding it here would deadlock.
    lock.unlock();
    runOne(job);
    lock.lock();
  }
  counts_.dropped += queue_.size();
  queue_.clear();
}

void MatchCommands::runOne(const MatchJob& job) {
  const std::string& program = command_.front();
  int input[2];
  if (::pipe2(input, O_CLOEXEC) != 0) {
    complain(program, std::string("no pipe for its input: ") + std::strerror(errno));
    const std::lock_guard lock(mutex_);
    ++counts_.failed;
    return;
  }
  SpawnSettings settings;
  posix_spawn_file_actions_adddup2(&settings.actions, input[0], STDIN_FILENO);
  posix_spawn_file_actions_adddup2(&settings.actions, STDERR_FILENO, STDOUT_FILENO);
  // Nothing else of ours: not the events file, the sockets or the sound devices.
  posix_spawn_file_actions_addclosefrom_np(&settings.actions, STDERR_FILENO + 1);
  // A process group of its own, to be killed whole; our blocked signals unblocked and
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
  std::vector<std::string> environment = environmentWith(job.environment);
  const std::vector<char*> argv = pointersTo(arguments);
  const std::vector<char*> envp = pointersTo(environment);
  pid_t child = 0;
  const int error = posix_spawnp(&child, program.c_str(), &settings.actions, &settings.attributes,
                                 argv.data(), envp.data());
  ::close(input[0]);
  if (error != 0) {
    ::close(input[1]);
    complain(program, std::string("cannot be run: ") + std::strerror(error));
    const std::lock_guard lock(mutex_);
    ++counts_.failed;
    return;
  }
  {
    const std::lock_guard lock(mutex_);
    ++counts_.run;
  }
  // A pipe takes far more than one event without waiting; a command that does not
  // read it, or has ended already, loses it and nothing else.
  ::fcntl(input[1], F_SETFL, O_NONBLOCK);
  base::writeAll(input[1], job.input);
  ::close(input[1]);

  const int status = waitFor(child, SteadyClock::now() + timeout_);
  const std::lock_guard lock(mutex_);
  if (status < 0) {
    ++counts_.killed;
  } else if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    ++counts_.failed;
    complain(program, statusText(status));
  }
}

// A process descriptor, where the system offers one, makes poll() return as soon as the child
// ends. Without it the loop looks every 10 ms at most.
int MatchCommands::waitFor(pid_t child, SteadyClock::time_point deadline) {
  const int pidfd = static_cast<int>(::syscall(SYS_pidfd_open, child, 0));
  int status = 0;
  for (;;) {
    const pid_t done = ::waitpid(child, &status, WNOHANG);
    if (done == child) break;
    SteadyClock::time_point until = deadline;
    {
      const std::lock_guard lock(mutex_);
      // Read again each round, as finish() may set it during the wait; until then it is the latest
      // time there is, and the deadline decides.
      until = std::min(until, stopBy_);
    }
    const auto now = SteadyClock::now();
    // The negative number reaches the whole group, so processes the command started go too. The
    // waitpid after it collects the child, which would otherwise remain as a zombie.
    if (now >= until) {
      ::kill(-child, SIGKILL);
      ::waitpid(child, &status, 0);
      if (pidfd >= 0) ::close(pidfd);
      // With the timeout 30 s away and the stop 12 s away, `until` is the stop's and the message
      // says so.
      const bool stopped = until < deadline;
      complain(command_.front(), stopped ? "still ran when the listener stopped, killed"
                                         : "ran longer than the timeout, killed");
      return -1;
    }
    // Rounded up, so that a last fraction of a millisecond does not become a poll of 0 that spins.
    // The cap bounds how late a stop is noticed.
    const auto slice =
        std::min(std::chrono::ceil<std::chrono::milliseconds>(until - now), WAIT_SLICE);
    if (pidfd >= 0) {
      pollfd wait{pidfd, POLLIN, 0};
      ::poll(&wait, 1, static_cast<int>(slice.count()));
    } else {
      std::this_thread::sleep_for(std::min(slice, std::chrono::milliseconds(10)));
    }
  }
  if (pidfd >= 0) ::close(pidfd);
  return status;
}

}  // namespace kelvarin::listen
