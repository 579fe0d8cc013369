#pragma once

// One run of the listener from its outputs' point of view: every event is made here,
// on the thread where it happens, and handed to every sink (event_sinks.hpp), in the
// order the events were made, without waiting for any of them. An occurrence's audio
// is saved (--save-matches) on the detection thread before its event is made, so
// that the event names the file and a command that the event sets off finds it
// whole.

#include <atomic>
#include <chrono>
#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "event_record.hpp"
#include "event_sinks.hpp"
#include "listen_input.hpp"
#include "listen_options.hpp"
#include "live_detection.hpp"
#include "match_saver.hpp"

namespace kelvarin::listen {

// What the stopped event says about why.
struct StopCause {
  std::string reason;                 // "signal", "end of input", "input failed", ...
  std::optional<std::string> signal;  // "SIGTERM"
  std::optional<std::string> error;   // what failed
};

class ListenSession final : public DetectionReports, public SinkContext {
 public:
  // Opens the sinks and the saved matches' directory that `options` ask for (throws
  // ToolError when one cannot be). `input`: as given on the command line; `files`:
  // the pattern files, in order.
  ListenSession(const ListenOptions& options, std::string input, std::vector<std::string> files);
  ~ListenSession() override;

  // The run's patterns, its method and the rate of its positions (6144 Hz for the
  // slope method, the input's own for the spectrum method).
  void started(const std::vector<PatternInUse>& patterns, uint16_t defaultThreshold,
               tools::DetectionMethod method, uint32_t rateHz);
  void heard(const HeardSound& sound) override;
  void found(const FoundSound& sound) override;
  void withdrawn(const HeardSound& sound, WithdrawnBecause reason) override;
  // An internal block-values event, with the counts so far, when a sink takes them
  // (the page).
  void scored(const ScoredBlock& block) override;
  void patternsReplaced(const std::vector<PatternInUse>& patterns) override;
  void inputChanged(const InputChange& change);
  void reloadFailed(const std::string& reason);
  // What the counts of the status and stopped events come from.
  struct Sources {
    const DetectionCounts& detection;
    const CapturedStream& audio;
    const ListenInput& input;
  };
  void status(const Sources& sources);
  // Before detection starts: where the block-values events take the counts so far
  // from, as the status events do (the page's counts are never older than a block).
  void countFrom(const Sources& sources);
  // Lets every sink finish what it has (queued commands within their timeout), then
  // the stopped event, which each sink gets as its last.
  void stopped(const StopCause& cause, const Sources& sources);

  // A sink that the run cannot do without has failed for good (standard output's
  // reader went away): why the run is to end.
  std::optional<std::string> endRequested() const;
  // Events were lost where the run keeps its record, or the run was ended for it:
  // the exit status is 2.
  bool troubled() const;

  // SinkContext, for the sinks' threads.
  void complain(const std::string& what) override;
  void recordLost() override;
  void endRun(const std::string& reason) override;

 private:
  void emit(EventRecord event);
  void addCounts(EventRecord& event, const Sources& sources);
  EventRecord soundRecord(std::string kind, const SoundReport& sound,
                          std::optional<uint64_t> id) const;
  Json patternsJson(const std::vector<PatternInUse>& patterns) const;

  std::string input_;
  std::vector<std::string> files_;
  std::optional<MatchSaver> matches_;
  std::optional<Sources> countSources_;

  mutable std::mutex mutex_;  // what follows, up to the sinks
  std::map<std::string, uint64_t> occurrencesByName_;
  std::vector<std::string> namesInOrder_;  // of occurrencesByName_, as first seen
  std::optional<std::string> endReason_;
  std::atomic<bool> recordLost_{false};
  // The previous status event, for the rates over the stretch since.
  std::chrono::steady_clock::time_point lastStatusAt_ = std::chrono::steady_clock::now();
  uint64_t lastStatusSamples_ = 0;
  double lastStatusCpuSeconds_ = 0;

  std::mutex emitMutex_;  // every sink sees the events in the same order
  // Last, so that the sinks' threads end before what they report to goes.
  EventSinks sinks_;
};

}  // namespace kelvarin::listen
