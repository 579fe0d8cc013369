#pragma once
// Where the host takes the card's output: nowhere, or a WAV file. The live
// playback device is in sdl_audio.hpp.
#include <sndfile.h>

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "host/audio/sample_streams.hpp"

namespace kelvarin::host {

class NullSink final : public SampleSink {
 public:
  void write(std::span<const uint8_t>, uint32_t) override {}
};

// A sink that works at the card's rate. Output at any other rate is brought
// to it by holding each sample for its time (see audio_rates.hpp).
class CardRateSink : public SampleSink {
 public:
  void write(std::span<const uint8_t> samples, uint32_t rateHz) final;

 protected:
  virtual void writeAtCardRate(std::span<const uint8_t> samples) = 0;

 private:
  uint32_t rateHz_ = 0;
  uint64_t samplesIn_ = 0;   // since the rate was last changed
  uint64_t samplesOut_ = 0;  // likewise, at the card's rate
  std::vector<uint8_t> converted_;
};

// Unsigned 8-bit mono PCM WAV at 6144 Hz. The header is brought up to date
// every second of sound, so a run that is killed still leaves a file that
// readers take (missing at most the last second); close() finalises it.
class WavFileSink final : public CardRateSink {
 public:
  // Creates or empties the file; throws std::runtime_error naming the file and
  // the reason when it cannot be created.
  explicit WavFileSink(std::filesystem::path file);
  ~WavFileSink() override;
  WavFileSink(const WavFileSink&) = delete;
  WavFileSink& operator=(const WavFileSink&) = delete;

  // Finishes the file; later writes are dropped. Returns what went wrong on
  // the way, if anything (a full disk), once.
  std::optional<std::string> close();
  uint64_t samplesWritten() const { return samplesWritten_; }
  const std::filesystem::path& file() const { return file_; }

 private:
  void writeAtCardRate(std::span<const uint8_t> samples) override;

  struct Closer {
    void operator()(SNDFILE* file) const { sf_close(file); }
  };
  std::filesystem::path file_;
  std::unique_ptr<SNDFILE, Closer> handle_;
  uint64_t samplesWritten_ = 0;
  uint64_t samplesSinceHeader_ = 0;
  std::optional<std::string> failure_;
};

}  // namespace kelvarin::host
