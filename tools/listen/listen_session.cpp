#include "listen_session.hpp"

#include <sys/resource.h>
#include <unistd.h>

#include <exception>
#include <iostream>

#include "base/printable_text.hpp"
#include "common/command_line.hpp"
#include "common/output_text.hpp"
#include "detect/stream_position.hpp"
#include "service_signals.hpp"

namespace kelvarin::listen {

namespace {

double processCpuSeconds() {
  rusage usage{};
  ::getrusage(RUSAGE_SELF, &usage);
  auto seconds = [](const timeval& t) { return static_cast<double>(t.tv_sec) + t.tv_usec / 1e6; };
  return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

std::string streamSeconds(uint64_t samples) {
  return detect::secondsText(static_cast<int64_t>(samples));
}

// At the stop, the broker gets this long to have every event and the "offline".
constexpr std::chrono::seconds MQTT_CLOSE_WAIT{2};

}  // namespace

ListenSession::ListenSession(SessionOutputs outputs, std::string input,
                             std::vector<std::string> files)
    : outputs_(std::move(outputs)),
      input_(std::move(input)),
      files_(std::move(files)),
      lastStatusCpuSeconds_(processCpuSeconds()) {}

void ListenSession::complain(const std::string& what) {
  std::cerr << "kelvarin-listen: " << base::printableText(what) << "\n";
}

void ListenSession::emit(const EventRecord& event) {
  const std::string line = event.json();
  if (outputs_.events->write(line)) {
    const std::lock_guard lock(mutex_);
    eventsFailing_ = false;
  } else {
    bool first = false;
    {
      const std::lock_guard lock(mutex_);
      first = !eventsFailing_;
      eventsFailing_ = true;
    }
    if (first) {
      complain("cannot write the events: " + outputs_.events->failure().value_or("unknown"));
    }
    // Nobody reads them any more: the run ends (main looks when woken).
    if (outputs_.events->closedForGood()) ServiceSignals::wakeMain();
  }
  if (outputs_.mqtt) outputs_.mqtt->publish(line);
}

std::string ListenSession::patternsJson(
    const std::vector<detect::DetectorPattern>& patterns) const {
  std::string json = "[";
  for (size_t p = 0; p < patterns.size(); ++p) {
    if (p > 0) json += ",";
    json += "{\"pattern\":" + std::to_string(p + 1) +
            ",\"name\":" + tools::jsonString(patterns[p].name) +
            ",\"file\":" + tools::jsonString(p < files_.size() ? files_[p] : "") +
            ",\"threshold\":" + std::to_string(patterns[p].threshold) + "}";
  }
  return json + "]";
}

void ListenSession::started(const std::vector<detect::DetectorPattern>& patterns,
                            uint16_t defaultThreshold) {
  const WallClock::time_point now = WallClock::now();
  if (outputs_.log) {
    std::vector<std::string> names;
    for (const detect::DetectorPattern& pattern : patterns) names.push_back(pattern.name);
    if (const auto failure = outputs_.log->start(now, names)) {
      throw tools::ToolError("cannot write to the log '" + outputs_.log->file().string() +
                             "': " + *failure);
    }
  }
  EventRecord event("started", now);
  event.add("input", input_)
      .add("pid", int64_t{::getpid()})
      .add("sample_rate", unsigned{SAMPLE_RATE})
      .add("block_samples", unsigned{PATTERN_SAMPLES})
      .add("threshold", unsigned{defaultThreshold})
      .addJson("patterns", patternsJson(patterns));
  emit(event);
}

void ListenSession::found(const FoundSound& sound) {
  EventRecord event("occurrence", WallClock::now());
  event.add("input", input_)
      .add("pattern", uint64_t{sound.pattern + 1})
      .add("name", sound.name)
      .add("value", unsigned{sound.value})
      .add("threshold", unsigned{sound.threshold})
      .add("start", isoTime(sound.heardAt))
      .addNumber("start_seconds", detect::secondsText(sound.startSample))
      .addNumber("end_seconds", detect::secondsText(sound.startSample + detect::BLOCK_SAMPLES))
      .add("block", sound.block);
  if (outputs_.matches) {
    try {
      event.add("match_file",
                outputs_.matches->save(sound.name, sound.heardAt, sound.audio).string());
    } catch (const std::exception& error) {
      event.add("match_error", error.what());
      complain(error.what());
    }
  }
  emit(event);
  {
    const std::lock_guard lock(mutex_);
    if (occurrencesByName_[sound.name]++ == 0) namesInOrder_.push_back(sound.name);
  }
  if (outputs_.log) {
    if (const auto failure = outputs_.log->coincidence(sound.heardAt, sound.name)) {
      complain("cannot write to '" + outputs_.log->file().string() + "': " + *failure);
    }
  }
  if (outputs_.commands) outputs_.commands->submit({event.environment(), event.json() + "\n"});
}

void ListenSession::patternsReplaced(const std::vector<detect::DetectorPattern>& patterns) {
  EventRecord event("reloaded", WallClock::now());
  event.addJson("patterns", patternsJson(patterns));
  emit(event);
}

void ListenSession::reloadFailed(const std::string& reason) {
  complain("the patterns were not reloaded, the old ones stay: " + reason);
  EventRecord event("reload-failed", WallClock::now());
  event.add("reason", reason);
  emit(event);
}

void ListenSession::reopenEvents() {
  try {
    outputs_.events->reopen();
  } catch (const std::exception& error) {
    complain(std::string(error.what()) + "; the events go on into the file as it was");
  }
}

void ListenSession::inputChanged(const InputChange& change) {
  EventRecord event(change.lost ? "input-lost" : "input-back", WallClock::now());
  event.add("input", input_);
  if (change.lost) {
    event.add("reason", change.reason).add("worked_before", change.workedBefore);
    complain("input '" + input_ + "' lost (" + change.reason + "); trying again");
  } else {
    event.addNumber("seconds_without", decimal(change.secondsWithout, 3));
    complain("input '" + input_ + "' is back");
  }
  emit(event);
}

void ListenSession::addCounts(EventRecord& event, const Sources& sources) {
  const InputOutages outages = sources.input.outages();
  event.add("blocks", sources.detection.blocksDone())
      .addNumber("stream_seconds", streamSeconds(sources.audio.samplesDelivered()))
      .add("occurrences", sources.detection.occurrences())
      .add("input_overruns", sources.audio.overruns())
      .add("dropped_samples", sources.audio.droppedSamples())
      .add("input_outages", outages.count)
      .addNumber("seconds_without_input", decimal(outages.seconds, 3));
  if (outputs_.commands) {
    const CommandCounts counts = outputs_.commands->counts();
    event.add("commands_run", counts.run)
        .add("commands_failed", counts.failed)
        .add("commands_killed", counts.killed)
        .add("commands_dropped", counts.dropped);
  }
  if (outputs_.mqtt) event.add("mqtt_dropped", outputs_.mqtt->dropped());
}

void ListenSession::status(const Sources& sources) {
  const auto now = std::chrono::steady_clock::now();
  const double wallSeconds = std::chrono::duration<double>(now - lastStatusAt_).count();
  const uint64_t samples = sources.audio.samplesDelivered();
  const double cpuSeconds = processCpuSeconds();
  EventRecord event("status", WallClock::now());
  addCounts(event, sources);
  if (wallSeconds > 0) {
    const double streamSecondsSince =
        static_cast<double>(samples - lastStatusSamples_) / SAMPLE_RATE;
    event.addNumber("realtime_factor", decimal(streamSecondsSince / wallSeconds, 3))
        .addNumber("cpu_percent",
                   decimal(100 * (cpuSeconds - lastStatusCpuSeconds_) / wallSeconds, 3));
  }
  lastStatusAt_ = now;
  lastStatusSamples_ = samples;
  lastStatusCpuSeconds_ = cpuSeconds;
  emit(event);
}

void ListenSession::stopped(const StopCause& cause, const Sources& sources) {
  if (outputs_.commands) outputs_.commands->finish(outputs_.commands->timeout());
  const WallClock::time_point now = WallClock::now();
  EventRecord event("stopped", now);
  event.add("input", input_).add("reason", cause.reason);
  if (cause.signal) event.add("signal", *cause.signal);
  if (cause.error) event.add("error", *cause.error);
  addCounts(event, sources);
  {
    const std::lock_guard lock(mutex_);
    std::string byName = "{";
    for (const std::string& name : namesInOrder_) {
      if (byName.size() > 1) byName += ",";
      byName += tools::jsonString(name) + ":" + std::to_string(occurrencesByName_[name]);
    }
    event.addJson("occurrences_by_name", byName + "}");
  }
  emit(event);
  if (outputs_.log) {
    if (const auto failure = outputs_.log->finish(now)) {
      complain("cannot write to '" + outputs_.log->file().string() + "': " + *failure);
    }
  }
  if (outputs_.mqtt) outputs_.mqtt->close(MQTT_CLOSE_WAIT);
}

}  // namespace kelvarin::listen
