#pragma once

// One run of the listener from its outputs' point of view: every event is made here,
// goes out as a JSON line (and to MQTT), and an occurrence also sets off the actions
// (the matched audio saved, the log entry, the command), in that order, so that the
// event can name the saved file and the command can read it.

#include <chrono>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "detection_log_file.hpp"
#include "event_record.hpp"
#include "event_stream.hpp"
#include "listen_input.hpp"
#include "live_detection.hpp"
#include "match_commands.hpp"
#include "match_saver.hpp"
#include "mqtt_publisher.hpp"

namespace kelvarin::listen {

// Where the events and actions go; all but the events are optional.
struct SessionOutputs {
  std::unique_ptr<EventStream> events;
  std::optional<DetectionLogFile> log;
  std::optional<MatchSaver> matches;
  std::unique_ptr<MatchCommands> commands;
  std::unique_ptr<MqttPublisher> mqtt;
};

// What the stopped event says about why.
struct StopCause {
  std::string reason;                 // "signal", "end of input", "input failed", ...
  std::optional<std::string> signal;  // "SIGTERM"
  std::optional<std::string> error;   // what failed
};

class ListenSession final : public DetectionReports {
 public:
  // `input`: as given on the command line; `files`: the pattern files, in order.
  ListenSession(SessionOutputs outputs, std::string input, std::vector<std::string> files);

  // Writes the log's Start entry (throws ToolError when it cannot) and the event.
  void started(const std::vector<detect::DetectorPattern>& patterns, uint16_t defaultThreshold);
  void found(const FoundSound& sound) override;
  void patternsReplaced(const std::vector<detect::DetectorPattern>& patterns) override;
  void inputChanged(const InputChange& change);
  void reloadFailed(const std::string& reason);
  // The events file is opened again by its name (after a rotation moved it away).
  void reopenEvents();
  // What the counts of the status and stopped events come from.
  struct Sources {
    const LiveDetection& detection;
    const CapturedAudio& audio;
    const ListenInput& input;
  };
  void status(const Sources& sources);
  // Lets queued commands finish (within their timeout), then the stopped event, the
  // log's Finish entry and the availability "offline".
  void stopped(const StopCause& cause, const Sources& sources);

  // Standard output is gone: the run cannot report anything any more.
  bool eventsGone() const { return outputs_.events->closedForGood(); }

 private:
  void emit(const EventRecord& event);
  void addCounts(EventRecord& event, const Sources& sources);
  std::string patternsJson(const std::vector<detect::DetectorPattern>& patterns) const;
  void complain(const std::string& what);

  SessionOutputs outputs_;
  std::string input_;
  std::vector<std::string> files_;
  std::mutex mutex_;  // the counts below; events come from several threads
  std::map<std::string, uint64_t> occurrencesByName_;
  std::vector<std::string> namesInOrder_;  // of occurrencesByName_, as first seen
  bool eventsFailing_ = false;             // one message per stretch of failed writes
  // The previous status event, for the rates over the stretch since.
  std::chrono::steady_clock::time_point lastStatusAt_ = std::chrono::steady_clock::now();
  uint64_t lastStatusSamples_ = 0;
  double lastStatusCpuSeconds_ = 0;
};

}  // namespace kelvarin::listen
