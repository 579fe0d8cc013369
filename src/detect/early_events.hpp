#pragma once

// Early events: a detector says "heard" as soon as it is sure enough of a sound, well
// before the occurrence that reports the sound is final, and settles every early
// event later: the occurrence that gathers it confirms it, or, when no occurrence
// will, it is withdrawn. Nothing is taken back silently.
//
// This part knows nothing of how a method scores. A method gives it candidates (a
// pattern's sound at or above its threshold, as soon as it knows one), the starts of
// the candidates each final occurrence gathered, and how far its occurrences are
// settled; all in the method's own stream samples.
//
// A candidate less than a sound's length from the pattern's last early event is that
// sound again and makes no new one, so a sound is heard once even while a method's
// later, stronger peak moves its start. An occurrence confirms every open early event
// of its pattern that lies less than a sound's length from one of the candidates it
// gathered (usually one: several only when a long sound kept moving the start).

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace kelvarin::detect {

struct Heard {
  uint64_t id = 0;  // 1, 2, ... in the order a detector makes them
  size_t pattern = 0;
  int64_t startSample = 0;
  int64_t endSample = 0;
  uint16_t value = 0;
  int64_t knownAtSample = 0;  // the stream position from which it was known
  friend bool operator==(const Heard&, const Heard&) = default;
};

using HeardIds = std::vector<uint64_t>;

// What some samples made known early, beside the blocks and occurrences.
struct EarlyEvents {
  std::vector<Heard> heard;  // in the order they became known
  // One entry per occurrence made final by the same samples, in order: the early
  // events it confirms, none when it was not heard early.
  std::vector<HeardIds> confirms;
  std::vector<Heard> withdrawn;  // early events that no occurrence will confirm
};

class HeardTracker {
 public:
  // soundSamples[p]: pattern p's sound length, the distance under which two starts
  // are one sound (the method's own rule for one occurrence). Ids start at firstId.
  explicit HeardTracker(std::vector<int64_t> soundSamples, uint64_t firstId = 1);

  // A sound at or above its pattern's threshold, known from stream position knownAt.
  void candidate(size_t pattern, int64_t startSample, int64_t endSample, uint16_t value,
                 int64_t knownAt, std::vector<Heard>& heard);
  // An occurrence of the pattern made final, whose candidates started from
  // firstStart to lastStart: the open early events it confirms, which are then closed.
  HeardIds confirm(size_t pattern, int64_t firstStart, int64_t lastStart);
  // No occurrence of the pattern made final from now on gathers a candidate that
  // starts before `horizon`: early events that none can confirm are withdrawn.
  void settle(size_t pattern, int64_t horizon, std::vector<Heard>& withdrawn);
  // The stream has ended: every open early event is withdrawn.
  void withdrawAll(std::vector<Heard>& withdrawn);
  // Other patterns: new pattern p carries on old pattern continues[p] (its open early
  // events go on under index p) or none. The open early events of old patterns that
  // no new one carries on are withdrawn.
  void replace(std::vector<int64_t> soundSamples, std::span<const std::optional<size_t>> continues,
               std::vector<Heard>& withdrawn);

  uint64_t nextId() const { return nextId_; }
  size_t openCount() const { return open_.size(); }

 private:
  std::vector<int64_t> soundSamples_;
  std::vector<std::optional<int64_t>> lastStart_;  // of each pattern's last early event
  std::vector<Heard> open_;                        // in the order they were made
  uint64_t nextId_;
};

}  // namespace kelvarin::detect
