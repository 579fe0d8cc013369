#pragma once
// Sound of any rate and channel count made into what the card records: 6144 Hz
// unsigned 8-bit mono. Channels are mixed to mono first (one channel to
// resample instead of several), then resampled with libsoxr's high-quality
// linear-phase filter, then rounded and clipped to 0..255.
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

struct soxr;

namespace kelvarin {

// -1..1 to the card's unsigned 8-bit scale, where 128 is silence; the inverse of
// the audio-file library's own 8-bit conversion, so 8-bit input comes back
// unchanged.
uint8_t toUnsigned8(float value);

class CardConverter {
 public:
  // Throws AudioFileError when the resampler cannot be made for these rates; `what`
  // names the sound in that message.
  CardConverter(uint32_t inputRateHz, unsigned channels, const std::string& what);
  ~CardConverter();
  CardConverter(CardConverter&&) noexcept;
  CardConverter& operator=(CardConverter&&) noexcept;

  // Appends to `out` the card samples that these interleaved frames complete.
  void convert(std::span<const float> interleaved, std::vector<uint8_t>& out);
  // The input has ended: appends what the resampler still holds.
  void finish(std::vector<uint8_t>& out);

  // Whether the rates differ, so that output samples depend on their neighbours.
  bool resamples() const { return resampler_ != nullptr; }

 private:
  struct SoxrDeleter {
    void operator()(soxr* resampler) const;
  };
  void resample(const float* mono, size_t frames, std::vector<uint8_t>& out);

  unsigned channels_;
  std::string what_;
  std::unique_ptr<soxr, SoxrDeleter> resampler_;
  std::vector<float> mono_;
  std::vector<float> resampled_;
};

}  // namespace kelvarin
