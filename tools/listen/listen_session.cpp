/*
 * Turns what happens during a listening run into event records and hands them to the sinks. The
 * event methods share one path: make an EventRecord, add its fields, then call emit, which pushes
 * it to the sinks under emitMutex_. mutex_ guards the tallies by name, the end reason and the
 * previous status figures, and is released before emit is called. Sinks report back through
 * complain, recordLost and endRun. Block-values events carry counts only once countFrom has been
 * called, and stopped comes last because it closes the sinks.
 */
#include "listen_session.hpp"

#include <sys/resource.h>
#include <unistd.h>

#include <exception>
#include <iostream>

#include "base/printable_text.hpp"
#include "common/report_formats.hpp"
#include "detect/stream_position.hpp"
#include "service_signals.hpp"

namespace kelvarin::listen {

namespace {

// User plus system time of the whole process, all threads together: 1 s 250000 µs of user time and
// 0 s 500000 µs of system time give 1.75.
double processCpuSeconds() {
  rusage usage{};
  ::getrusage(RUSAGE_SELF, &usage);
  auto seconds = [](const timeval& t) { return static_cast<double>(t.tv_sec) + t.tv_usec / 1e6; };
  return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

}  // namespace

// The sinks come last and get a reference to this session: their threads may call back into it, so
// the members those calls use must exist by then. The CPU time read here keeps what the process
// used earlier out of the first status event.
ListenSession::ListenSession(const ListenOptions& options, std::string input,
                             std::vector<std::string> files)
    : input_(std::move(input)),
      files_(std::move(files)),
      matches_(options.saveMatches ? std::optional<MatchSaver>(*options.saveMatches)
                                   : std::nullopt),
      lastStatusCpuSeconds_(processCpuSeconds()),
      sinks_(options, *this) {}

ListenSession::~ListenSession() = default;

// Built as one string and written by one insertion, since several threads may complain.
void ListenSession::complain(const std::string& what) {
  std::cerr << "kelvarin-listen: " + base::printableText(what) + "\n";
}

void ListenSession::recordLost() {
  recordLost_ = true;
}

// The first reason stays: a later call returns without changing it or waking the main thread
// again. The wake comes after the lock is released, so a thread that then calls endRequested need
// not wait for this one.
void ListenSession::endRun(const std::string& reason) {
  {
    const std::lock_guard lock(mutex_);
    if (endReason_) return;
    endReason_ = reason;
  }
  ServiceSignals::wakeMain();
}

std::optional<std::string> ListenSession::endRequested() const {
  const std::lock_guard lock(mutex_);
  return endReason_;
}

// The flag is atomic and read without a lock, but endRequested takes mutex_, so the caller must
// not hold it.
bool ListenSession::troubled() const {
  return recordLost_ || endRequested();
}

// The sinks share one immutable record, so none can change what another sees.
void ListenSession::emit(EventRecord event) {
  const auto shared = std::make_shared<const EventRecord>(std::move(event));
  const std::lock_guard lock(emitMutex_);
  sinks_.push(shared);
}

Json ListenSession::patternsJson(const std::vector<PatternInUse>& patterns) const {
  Json list = Json::array();
  for (size_t p = 0; p < patterns.size(); ++p) {
    // Numbered from 1, while the vector index starts at 0. Files are matched by position, and a
    // pattern beyond the end of files_ gets an empty file name.
    list.push_back({{"pattern", p + 1},
                    {"name", patterns[p].name},
                    {"file", p < files_.size() ? files_[p] : ""},
                    {"threshold", patterns[p].threshold}});
  }
  return list;
}

void ListenSession::started(const std::vector<PatternInUse>& patterns, uint16_t defaultThreshold,
                            tools::DetectionMethod method, uint32_t rateHz) {
  EventRecord event("started", WallClock::now());
  event.add("input", input_)
      .add("pid", ::getpid())
      .add("sample_rate", rateHz)
      .add("block_samples", tools::blockStartAt(1, rateHz))
      .add("threshold", defaultThreshold)
      .add("patterns", patternsJson(patterns))
      .add("method", std::string(tools::nameOf(method)));
  emit(std::move(event));
}

// `id` first for the early events, then what every event of a sound says.
EventRecord ListenSession::soundRecord(std::string kind, const SoundReport& sound,
                                       std::optional<uint64_t> id) const {
  EventRecord event(std::move(kind), WallClock::now());
  event.add("input", input_);
  if (id) event.add("id", *id);
  event.add("pattern", sound.pattern + 1)
      .add("name", sound.name)
      .add("value", sound.value)
      .add("threshold", sound.threshold)
      .add("start", isoTime(sound.heardAt))
      .add("start_seconds", streamSeconds(sound.startSample, sound.rateHz))
      .add("end_seconds", streamSeconds(sound.endSample, sound.rateHz))
      .soundStartedAt(sound.heardAt);
  return event;
}

void ListenSession::heard(const HeardSound& sound) {
  emit(soundRecord("heard", sound, sound.id));
}

void ListenSession::withdrawn(const HeardSound& sound, WithdrawnBecause reason) {
  EventRecord event = soundRecord("withdrawn", sound, sound.id);
  event.add("reason", reasonText(reason));
  emit(std::move(event));
}

void ListenSession::found(const FoundSound& sound) {
  // Saved before the event is made: the event names the file, whole, for every sink.
  std::optional<std::string> matchFile, matchError;
  // A failed save does not cost the event: it goes out with match_error in place of match_file.
  if (matches_) {
    try {
      matchFile = matches_->save(sound.name, sound.heardAt, sound.audio, sound.rateHz).string();
    } catch (const std::exception& error) {
      matchError = error.what();
      complain(error.what());
    }
  }
  EventRecord event = soundRecord("occurrence", sound, std::nullopt);
  event.add("block", sound.block).add("heard", sound.confirms);
  if (matchFile) event.add("match_file", *matchFile);
  if (matchError) event.add("match_error", *matchError);
  {
    const std::lock_guard lock(mutex_);
    // The map sorts by name, so the order of first appearance is kept apart: sounds A, B, A give
    // counts of 2 and 1, and the names A, B.
    if (occurrencesByName_[sound.name]++ == 0) namesInOrder_.push_back(sound.name);
  }
  emit(std::move(event));
}

void ListenSession::scored(const ScoredBlock& block) {
  // Block values are internal, so the record is not even built when no sink takes such events.
  if (!sinks_.takeInternal()) return;
  EventRecord event(std::string(BLOCK_VALUES_EVENT), WallClock::now());
  event.add("block", block.block)
      .add("start", isoTime(block.heardAt))
      .add("start_seconds", streamSeconds(block.startSample, block.rateHz))
      .add("values", block.values)
      .soundStartedAt(block.heardAt)
      .keptInternal();
  if (countSources_) addCounts(event, *countSources_);
  emit(std::move(event));
}

void ListenSession::patternsReplaced(const std::vector<PatternInUse>& patterns) {
  EventRecord event("reloaded", WallClock::now());
  event.add("patterns", patternsJson(patterns));
  emit(std::move(event));
}

void ListenSession::reloadFailed(const std::string& reason) {
  complain("the patterns were not reloaded, the old ones stay: " + reason);
  EventRecord event("reload-failed", WallClock::now());
  event.add("reason", reason);
  emit(std::move(event));
}

void ListenSession::inputChanged(const InputChange& change) {
  EventRecord event(change.lost ? "input-lost" : "input-back", WallClock::now());
  event.add("input", input_);
  if (change.lost) {
    event.add("reason", change.reason).add("worked_before", change.workedBefore);
    complain("input '" + input_ + "' lost (" + change.reason + "); trying again");
  } else {
    event.add("seconds_without", rounded(change.secondsWithout, 3));
    complain("input '" + input_ + "' is back");
  }
  emit(std::move(event));
}

void ListenSession::addCounts(EventRecord& event, const Sources& sources) {
  // Taken once, so that the number of outages and their seconds come from the same answer.
  const InputOutages outages = sources.input.outages();
  event.add("blocks", sources.detection.blocksDone())
      .add("stream_seconds", streamSeconds(static_cast<int64_t>(sources.audio.samplesDelivered()),
                                           sources.audio.rateHz()))
      .add("occurrences", sources.detection.occurrences())
      .add("heard", sources.detection.heardCount())
      .add("withdrawn", sources.detection.withdrawnCount())
      .add("input_overruns", sources.audio.overruns())
      .add("dropped_samples", sources.audio.droppedSamples())
      .add("input_outages", outages.count)
      .add("seconds_without_input", rounded(outages.seconds, 3));
  sinks_.addCounts(event);
}

void ListenSession::countFrom(const Sources& sources) {
  // Sources holds references, which cannot be reassigned, hence emplace. What they refer to must
  // outlive the last scored call.
  countSources_.emplace(sources);
}

void ListenSession::status(const Sources& sources) {
  const auto now = std::chrono::steady_clock::now();
  const uint64_t samples = sources.audio.samplesDelivered();
  const double cpuSeconds = processCpuSeconds();
  EventRecord event("status", WallClock::now());
  addCounts(event, sources);
  {
    const std::lock_guard lock(mutex_);
    const double wallSeconds = std::chrono::duration<double>(now - lastStatusAt_).count();
    // Without elapsed time there is nothing to divide by, and the two rates are left out of the
    // event.
    if (wallSeconds > 0) {
      const double streamSecondsSince =
          static_cast<double>(samples - lastStatusSamples_) / sources.audio.rateHz();
      // For 368640 samples at 6144 Hz in 60 s of wall time, the stream advanced 60 s and the
      // factor is 1; 1.5 s of CPU time in that stretch is 2.5 percent. Several busy threads can
      // take the percentage above 100.
      event.add("realtime_factor", rounded(streamSecondsSince / wallSeconds, 3))
          .add("cpu_percent", rounded(100 * (cpuSeconds - lastStatusCpuSeconds_) / wallSeconds, 3));
    }
    // The next stretch starts from the same readings that ended this one, so no time or samples
    // fall between two status events.
    lastStatusAt_ = now;
    lastStatusSamples_ = samples;
    lastStatusCpuSeconds_ = cpuSeconds;
  }
  emit(std::move(event));
}

void ListenSession::stopped(const StopCause& cause, const Sources& sources) {
  // Drained before the counts are read, so that they take in what the sinks did with the events
  // still queued.
  sinks_.drain();
  EventRecord event("stopped", WallClock::now());
  event.add("input", input_).add("reason", cause.reason);
  if (cause.signal) event.add("signal", *cause.signal);
  if (cause.error) event.add("error", *cause.error);
  addCounts(event, sources);
  {
    const std::lock_guard lock(mutex_);
    Json byName = Json::object();
    for (const std::string& name : namesInOrder_) byName[name] = occurrencesByName_[name];
    event.add("occurrences_by_name", std::move(byName));
  }
  emit(std::move(event));
  sinks_.close();
}

}  // namespace kelvarin::listen
