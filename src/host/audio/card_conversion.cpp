#include "host/audio/card_conversion.hpp"

#include <soxr.h>

#include <algorithm>
#include <cmath>
#include <string>

#include "base/constants.hpp"
#include "host/audio/audio_file.hpp"

namespace kelvarin {

namespace {

// Output room for one resampler call; it is called again while it fills it.
constexpr size_t RESAMPLED_CHUNK = 4096;

}  // namespace

uint8_t toUnsigned8(float value) {
  if (std::isnan(value)) return 128;  // a float file can hold a NaN; it is no sound
  const float scaled = std::nearbyint(value * 128.0f) + 128.0f;
  return static_cast<uint8_t>(std::clamp(scaled, 0.0f, 255.0f));
}

void CardConverter::SoxrDeleter::operator()(soxr* resampler) const {
  soxr_delete(resampler);
}

CardConverter::CardConverter(uint32_t inputRateHz, unsigned channels, const std::string& what)
    : channels_(channels), what_(what), resampled_(RESAMPLED_CHUNK) {
  if (inputRateHz == SAMPLE_RATE) return;
  const soxr_quality_spec_t quality = soxr_quality_spec(SOXR_HQ, 0);
  soxr_error_t error = nullptr;
  resampler_.reset(soxr_create(inputRateHz, SAMPLE_RATE, 1, &error, nullptr, &quality, nullptr));
  if (error != nullptr || !resampler_) {
    throw AudioFileError("cannot resample " + what_ + ": " + soxr_strerror(error));
  }
}

CardConverter::~CardConverter() = default;
CardConverter::CardConverter(CardConverter&&) noexcept = default;
CardConverter& CardConverter::operator=(CardConverter&&) noexcept = default;

void CardConverter::convert(std::span<const float> interleaved, std::vector<uint8_t>& out) {
  const size_t frames = interleaved.size() / channels_;
  mono_.resize(frames);
  for (size_t i = 0; i < frames; ++i) {
    float sum = 0;
    for (unsigned c = 0; c < channels_; ++c) sum += interleaved[i * channels_ + c];
    mono_[i] = sum / static_cast<float>(channels_);
  }
  if (!resampler_) {
    for (const float sample : mono_) out.push_back(toUnsigned8(sample));
    return;
  }
  resample(mono_.data(), frames, out);
}

void CardConverter::finish(std::vector<uint8_t>& out) {
  if (resampler_) resample(nullptr, 0, out);
}

// With `mono` null the resampler is drained: it gives what its filter still holds.
void CardConverter::resample(const float* mono, size_t frames, std::vector<uint8_t>& out) {
  for (;;) {
    size_t used = 0, made = 0;
    const soxr_error_t error = soxr_process(resampler_.get(), mono, frames, &used,
                                            resampled_.data(), resampled_.size(), &made);
    if (error != nullptr) throw AudioFileError("cannot resample " + what_ + ": " + error);
    for (size_t i = 0; i < made; ++i) out.push_back(toUnsigned8(resampled_[i]));
    if (mono != nullptr) {
      mono += used;
      frames -= used;
    }
    // Full output room means there may be more; otherwise all input was taken in.
    if (made < resampled_.size() && (mono == nullptr ? made == 0 : frames == 0)) return;
  }
}

}  // namespace kelvarin
