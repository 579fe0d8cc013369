// --on-match COMMAND ARG...: the command of each occurrence (match_command.hpp), one
// at a time, from the sink's queue of 32: an occurrence whose command does not fit is
// dropped and counted (commands_dropped). At the stop the queue gets the commands'
// timeout to run what it has.

#include <atomic>

#include "event_sinks.hpp"
#include "match_command.hpp"

namespace kelvarin::listen {

namespace {

class CommandSink final : public EventSink {
 public:
  CommandSink(std::vector<std::string> command, std::chrono::milliseconds timeout)
      : command_(std::move(command), timeout) {}

  bool take(const EventRecord& event) override {
    const CommandRun run = command_.run(event.environment(), event.json() + "\n");
    if (run.end != CommandRun::End::NotStarted) ++run_;
    if (run.end == CommandRun::End::TimedOut || run.end == CommandRun::End::Stopped) {
      ++killed_;
    } else if (!run.succeeded()) {
      ++failed_;
    }
    return true;
  }
  void stopBy(SteadyClock::time_point deadline) override { command_.stopBy(deadline); }
  std::chrono::milliseconds stopAllowance() const override { return command_.timeout(); }
  void addCounts(EventRecord& event) const override {
    event.add("commands_run", run_.load())
        .add("commands_failed", failed_.load())
        .add("commands_killed", killed_.load());
  }

 private:
  MatchCommand command_;
  std::atomic<uint64_t> run_{0};     // started
  std::atomic<uint64_t> failed_{0};  // could not start, or ended with a status other than 0
  std::atomic<uint64_t> killed_{0};  // ran out of time, or still ran at the stop
};

}  // namespace

std::unique_ptr<EventSink> openCommandSink(const ListenOptions& options, SinkContext&) {
  if (options.onMatch.empty()) return nullptr;
  return std::make_unique<CommandSink>(options.onMatch, options.onMatchTimeout);
}

}  // namespace kelvarin::listen
