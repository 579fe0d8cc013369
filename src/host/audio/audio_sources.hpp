#pragma once
// What the host puts behind one of the card's inputs: silence, a recording on
// repeat, or what a live capture device delivers through a ring.
#include <cstdint>
#include <filesystem>
#include <memory>
#include <span>
#include <vector>

#include "host/audio/ring_buffer.hpp"
#include "host/audio/sample_streams.hpp"

namespace kelvarin::host {

// How far a live link and the machine drifted apart, in samples and in the
// reads or writes that lost or filled any.
struct LinkStats {
  uint64_t overrunSamples = 0;  // dropped: the ring was full or too far behind
  uint64_t overrunEvents = 0;
  uint64_t underrunSamples = 0;  // silence: the samples had not arrived
  uint64_t underrunEvents = 0;
};

class SilenceSource final : public SampleSource {
 public:
  void read(uint64_t first, std::span<float> out, uint32_t rateHz) override;
};

// A recording that plays from the machine's start and over again, like a CD
// on repeat: at the card's rate, sample i is sample i mod length.
class RepeatingFileSource final : public SampleSource {
 public:
  // `samples`: unsigned 8-bit at the card's rate; throws std::invalid_argument
  // when there are none.
  explicit RepeatingFileSource(std::vector<uint8_t> samples);
  // Any file the audio-file library reads, converted to the card's format.
  // Throws AudioFileError naming the file when it cannot be used.
  static std::unique_ptr<RepeatingFileSource> load(const std::filesystem::path& file);

  void read(uint64_t first, std::span<float> out, uint32_t rateHz) override;
  size_t length() const { return samples_.size(); }

 private:
  std::vector<uint8_t> samples_;
};

// The machine's side of a live capture: unsigned 8-bit samples at the card's
// rate arrive in `ring` from the device's thread and are handed over in order.
// What has not arrived reads as silence; a backlog beyond MAX_BACKLOG_SAMPLES
// after a read is cut back to half of it from its oldest end, so the input
// stays live however the two clocks drift. When the card has not been reading
// (the first read, a gap in the indexes, another rate) only the newest samples
// are kept: those that arrived while the period being read went by, and a
// cushion of START_CUSHION_SAMPLES in front of them, since a device hands its
// samples over in bursts. What the full ring lost meanwhile is no loss the card
// could hear and is not counted. A late burst is not lost either: it is handed
// over after the silence that stood in for it, which widens the cushion.
class LiveCaptureSource final : public SampleSource {
 public:
  // At 6144 Hz: a quarter of a second, and a twelfth (two device periods).
  static constexpr size_t MAX_BACKLOG_SAMPLES = 1536;
  static constexpr size_t START_CUSHION_SAMPLES = 512;

  // `keepAlive` holds whatever owns the ring and feeds it (the device).
  LiveCaptureSource(SpscRing<uint8_t>& ring, std::shared_ptr<void> keepAlive = {});
  void read(uint64_t first, std::span<float> out, uint32_t rateHz) override;
  // Only what happened while the card was reading. Read on the machine's thread.
  LinkStats stats() const;

 private:
  SpscRing<uint8_t>& ring_;
  std::shared_ptr<void> keepAlive_;
  std::vector<uint8_t> arrived_;  // the device samples of one read
  bool reading_ = false;          // the card read the previous period
  uint64_t nextIndex_ = 0;        // the index that continues the previous read
  uint32_t rateHz_ = 0;
  float heldSample_ = 0;  // the last device sample, for a card rate above the device's
  uint64_t ringOverrunsSeen_ = 0;
  uint64_t ringOverrunEventsSeen_ = 0;
  LinkStats counted_;
};

}  // namespace kelvarin::host
