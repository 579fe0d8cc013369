// The events as JSON lines: on standard output, or appended to --events FILE. Each
// line is written whole or not at all: in a regular file a write that fails (a full
// disk) is cut back to the last whole line, and the --events file is synced at every
// line, so that a crash or a power cut loses no finished line. Pipes, FIFOs and
// terminals are written without blocking and never synced; a FIFO without a reader
// is waited for, and a reader that goes away is said once and the next one waited
// for. Standard output's reader going away ends the run, as does an output that
// takes no event at all (a full disk from the start, /dev/full).

#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <optional>

#include "base/unique_fd.hpp"
#include "base/write_all.hpp"
#include "common/command_line.hpp"
#include "event_sinks.hpp"

namespace kelvarin::listen {

namespace {

// How often a wait (for a reader, for room in a pipe) looks whether the run ends.
constexpr std::chrono::milliseconds WAIT_SLICE{100};

enum class Outcome {
  Whole,       // the line is out
  Failed,      // not written (errorNumber says why); a regular file is as before it
  ReaderGone,  // EPIPE
  TimedOut,    // the run ended while the line waited for a reader or for room
};

struct Written {
  Outcome outcome = Outcome::Whole;
  std::string reason;
};

// An events output, open: how its lines are written follows from what it is.
struct Output {
  base::UniqueFd owned;  // not for standard output written in place
  int fd = -1;
  bool regular = false;  // a regular file: cut back after a failed write
  bool appends = true;   // writes go to the end (else: at the offset, standard output)
  bool fifo = false;
};

Output classified(int fd, base::UniqueFd owned) {
  Output output;
  output.fd = fd;
  output.owned = std::move(owned);
  struct stat status {};
  if (::fstat(fd, &status) == 0) {
    output.regular = S_ISREG(status.st_mode);
    output.fifo = S_ISFIFO(status.st_mode);
  }
  if (output.regular) {
    output.appends = (::fcntl(fd, F_GETFL) & O_APPEND) != 0;
  }
  return output;
}

// A file by its name, never waiting: a FIFO without a reader gives ENXIO.
std::optional<Output> openByName(const std::filesystem::path& file, int& error) {
  const int fd = ::open(file.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_NONBLOCK | O_CLOEXEC, 0644);
  if (fd < 0) {
    error = errno;
    return std::nullopt;
  }
  return classified(fd, base::UniqueFd(fd));
}

// Standard output as it is when it is a regular file (its offset and O_APPEND are the
// shell's); anything else opened anew, non-blocking, so that the flag is ours alone
// and not the terminal's or the pipe's that others share. A socket cannot be opened
// anew: it is written as it is.
Output standardOutput() {
  Output output = classified(STDOUT_FILENO, base::UniqueFd());
  if (output.regular) return output;
  const int fd = ::open("/proc/self/fd/1", O_WRONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return output;
  return classified(fd, base::UniqueFd(fd));
}

class EventsSink final : public EventSink {
 public:
  EventsSink(std::optional<std::filesystem::path> file, SinkContext& context)
      : file_(std::move(file)), context_(context) {
    if (!file_) {
      output_ = standardOutput();
      return;
    }
    where_ = " to '" + file_->string() + "'";
    int error = 0;
    if (std::optional<Output> opened = openByName(*file_, error)) {
      output_ = std::move(*opened);
    } else if (error != ENXIO) {  // ENXIO: a FIFO that has no reader yet
      throw tools::ToolError("cannot open the events file '" + file_->string() +
                             "': " + std::strerror(error));
    }
  }

  bool take(const EventRecord& event) override {
    if (closedForGood_) return false;
    // The answer to SIGHUP: a rotation has moved the file away.
    if (file_ && (event.kind() == "reloaded" || event.kind() == "reload-failed")) reopen();
    const std::string line = event.json() + "\n";
    for (;;) {
      if (output_.fd < 0) {
        if (const std::optional<Written> failed = waitForReader()) return lost(*failed);
      }
      const Written written = writeLine(line);
      if (written.outcome == Outcome::Whole) {
        if (failing_) {
          context_.complain("the events are written" + where_ + " again (" +
                            std::to_string(lostInStretch_) + " lost)");
        }
        failing_ = false;
        lostInStretch_ = 0;
        everWritten_ = true;
        return true;
      }
      if (written.outcome == Outcome::ReaderGone && output_.fifo && file_) {
        context_.complain("the reader of the events FIFO '" + file_->string() +
                          "' went away; the events wait for the next one");
        output_ = Output();
        continue;
      }
      return lost(written);
    }
  }

  void stopBy(SteadyClock::time_point deadline) override {
    {
      const std::lock_guard lock(mutex_);
      deadline_ = deadline;
    }
    wake_.notify_all();
  }

 private:
  SteadyClock::time_point deadline() const {
    const std::lock_guard lock(mutex_);
    return deadline_;
  }

  // A line that did not go out: said once for each stretch of them.
  bool lost(const Written& written) {
    context_.recordLost();
    ++lostInStretch_;
    if (written.outcome == Outcome::ReaderGone) {
      context_.complain("cannot write the events" + where_ + ": " + written.reason);
      closedForGood_ = true;
      context_.endRun("events output closed");
      return false;
    }
    if (!failing_) {
      context_.complain("cannot write the events" + where_ + ": " + written.reason);
      failing_ = true;
    }
    // Not one event could be written: listening on would be for no one.
    if (!everWritten_ && written.outcome == Outcome::Failed) {
      closedForGood_ = true;
      context_.endRun("events output failed");
    }
    return false;
  }

  void reopen() {
    int error = 0;
    if (std::optional<Output> opened = openByName(*file_, error)) {
      output_ = std::move(*opened);
    } else if (error != ENXIO) {
      context_.complain("cannot open the events file '" + file_->string() + "' again: " +
                        std::strerror(error) + "; the events go on into the file as it was");
    }
  }

  // A FIFO without a reader: opened again and again until one comes or the run ends;
  // nothing once it is open.
  std::optional<Written> waitForReader() {
    for (;;) {
      int error = 0;
      if (std::optional<Output> opened = openByName(*file_, error)) {
        output_ = std::move(*opened);
        return std::nullopt;
      }
      if (error != ENXIO) {
        return Written{Outcome::Failed,
                       std::string("cannot open it again: ") + std::strerror(error)};
      }
      std::unique_lock lock(mutex_);
      if (SteadyClock::now() >= deadline_) {
        return Written{Outcome::TimedOut, "no reader came before the run ended"};
      }
      wake_.wait_until(lock, std::min(deadline_, SteadyClock::now() + WAIT_SLICE));
    }
  }

  // Waits until the output takes more, or the run ends.
  bool waitForRoom() {
    for (;;) {
      const SteadyClock::time_point until = deadline();
      const auto now = SteadyClock::now();
      if (now >= until) return false;
      const auto slice =
          std::min(std::chrono::ceil<std::chrono::milliseconds>(until - now), WAIT_SLICE);
      pollfd room{output_.fd, POLLOUT, 0};
      if (::poll(&room, 1, static_cast<int>(slice.count())) > 0) return true;
    }
  }

  Written writeLine(const std::string& line) {
    if (output_.regular) return writeToFile(line);
    size_t done = 0;
    while (done < line.size()) {
      const ssize_t n = ::write(output_.fd, line.data() + done, line.size() - done);
      if (n > 0) {
        done += static_cast<size_t>(n);
        continue;
      }
      if (n < 0 && errno == EINTR) continue;
      if (n < 0 && errno == EAGAIN) {
        if (!waitForRoom()) {
          return {Outcome::TimedOut, "the reader took nothing more before the run ended"};
        }
        continue;
      }
      if (n < 0 && errno == EPIPE) return {Outcome::ReaderGone, std::strerror(EPIPE)};
      return {Outcome::Failed, std::strerror(n < 0 ? errno : ENOSPC)};
    }
    return {};
  }

  // Whole or not at all: a write or sync that fails is cut back to where it began.
  Written writeToFile(const std::string& line) {
    const int fd = output_.fd;
    struct stat status {};
    const off_t before = output_.appends ? (::fstat(fd, &status) == 0 ? status.st_size : -1)
                                         : ::lseek(fd, 0, SEEK_CUR);
    std::string reason;
    if (!base::writeAll(fd, line)) {
      reason = std::strerror(errno);
    } else if (file_ && ::fsync(fd) != 0) {
      reason = std::string("syncing failed: ") + std::strerror(errno);
    } else {
      return {};
    }
    if (before >= 0 && ::ftruncate(fd, before) == 0) {
      if (!output_.appends) ::lseek(fd, before, SEEK_SET);
    } else {
      reason += "; the unfinished line could not be cut off";
    }
    return {Outcome::Failed, reason};
  }

  const std::optional<std::filesystem::path> file_;
  SinkContext& context_;
  std::string where_;  // " to 'FILE'", or nothing for standard output
  Output output_;      // fd -1: a FIFO without a reader
  bool everWritten_ = false;
  bool failing_ = false;
  uint64_t lostInStretch_ = 0;
  bool closedForGood_ = false;

  mutable std::mutex mutex_;  // the deadline, set from the main thread
  std::condition_variable wake_;
  SteadyClock::time_point deadline_ = SteadyClock::time_point::max();
};

}  // namespace

std::unique_ptr<EventSink> openEventsSink(const ListenOptions& options, SinkContext& context) {
  if (options.quiet && !options.eventsFile) return nullptr;
  return std::make_unique<EventsSink>(
      options.eventsFile ? std::optional<std::filesystem::path>(*options.eventsFile) : std::nullopt,
      context);
}

}  // namespace kelvarin::listen
