/*
 * Fills the card's input with silence, a looped recording or live samples from a ring, as floats
 * around zero. The recording keeps no position and works it out from the index asked for. The live
 * source uses up its ring, so it remembers where the last read ended and treats a read that does
 * not continue from there as a fresh start.
 */
#include "host/audio/audio_sources.hpp"

#include <algorithm>
#include <stdexcept>

#include "host/audio/audio_file.hpp"
#include "host/audio/audio_rates.hpp"

namespace kelvarin::host {

namespace {

float centred(uint8_t sample) {
  return static_cast<float>(sample) - 128.0f;
}

}  // namespace

void SilenceSource::read(uint64_t, std::span<float> out, uint32_t) {
  std::fill(out.begin(), out.end(), 0.0f);
}

RepeatingFileSource::RepeatingFileSource(std::vector<uint8_t> samples)
    : samples_(std::move(samples)) {
  // read() takes indexes modulo the length, so an empty recording would mean a division by zero.
  if (samples_.empty()) throw std::invalid_argument("a recording on repeat needs samples");
}

std::unique_ptr<RepeatingFileSource> RepeatingFileSource::load(const std::filesystem::path& file) {
  return std::make_unique<RepeatingFileSource>(loadAudioFile(file));
}

void RepeatingFileSource::read(uint64_t first, std::span<float> out, uint32_t rateHz) {
  const size_t length = samples_.size();
  if (rateHz == CARD_RATE_HZ) {
    size_t at = static_cast<size_t>(first % length);
    for (float& sample : out) {
      sample = centred(samples_[at]);
      if (++at == length) at = 0;
    }
    return;
  }
  for (size_t k = 0; k < out.size(); ++k) {
    out[k] = centred(samples_[heldIndex(first + k, rateHz, CARD_RATE_HZ) % length]);
  }
}

LiveCaptureSource::LiveCaptureSource(SpscRing<uint8_t>& ring, std::shared_ptr<void> keepAlive)
    : ring_(ring), keepAlive_(std::move(keepAlive)) {}

void LiveCaptureSource::read(uint64_t first, std::span<float> out, uint32_t rateHz) {
  if (out.empty()) return;
  const bool continues = reading_ && first == nextIndex_ && rateHz == rateHz_;

  const uint64_t ringOverruns = ring_.overrunItems();
  const uint64_t ringOverrunEvents = ring_.overrunEvents();
  if (continues) {
    counted_.overrunSamples += ringOverruns - ringOverrunsSeen_;
    counted_.overrunEvents += ringOverrunEvents - ringOverrunEventsSeen_;
  }
  // Brought up to date on a fresh start too, so that overruns from before it never reach counted_.
  ringOverrunsSeen_ = ringOverruns;
  ringOverrunEventsSeen_ = ringOverrunEvents;

  // Device samples [from, to) belong to this read: each output sample takes
  // the device sample that is current when it begins.
  const uint64_t from = continues ? heldIndex(first - 1, rateHz, CARD_RATE_HZ) + 1
                                  : heldIndex(first, rateHz, CARD_RATE_HZ);
  const uint64_t to = heldIndex(first + out.size() - 1, rateHz, CARD_RATE_HZ) + 1;
  // At 12288 Hz, a continuing read of 3 at index 3 has from = 2 and to = 3: output 3 still falls
  // on device sample 1 and takes the held value, while outputs 4 and 5 share the one new sample. A
  // shorter read can want none.
  const size_t wanted = static_cast<size_t>(to - from);
  if (!continues) {
    const size_t keep = wanted + START_CUSHION_SAMPLES;
    const size_t waiting = ring_.available();
    if (waiting > keep) ring_.discard(waiting - keep);
  }
  arrived_.resize(wanted);
  if (wanted > 0) ring_.read(arrived_, SILENT_SAMPLE);
  const float before = heldSample_;  // current still, when the card runs faster than the device
  for (size_t k = 0; k < out.size(); ++k) {
    const uint64_t at = heldIndex(first + k, rateHz, CARD_RATE_HZ);
    out[k] = at < from ? before : centred(arrived_[static_cast<size_t>(at - from)]);
  }

  if (wanted > 0) heldSample_ = centred(arrived_.back());

  const size_t backlog = ring_.available();
  // A backlog of 1600 loses its oldest 832 samples and keeps 768.
  if (backlog > MAX_BACKLOG_SAMPLES) {
    counted_.overrunSamples += ring_.discard(backlog - MAX_BACKLOG_SAMPLES / 2);
    ++counted_.overrunEvents;
  }
  reading_ = true;
  nextIndex_ = first + out.size();
  rateHz_ = rateHz;
}

LinkStats LiveCaptureSource::stats() const {
  LinkStats stats = counted_;
  // The ring counts underruns only in its own read(), while its overruns also grow when nobody
  // reads; hence only the overruns are filtered through counted_.
  stats.underrunSamples = ring_.underrunItems();
  stats.underrunEvents = ring_.underrunEvents();
  return stats;
}

}  // namespace kelvarin::host
