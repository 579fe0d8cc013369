/*
 * Keeps the newest samples in a ring whose size is a power of two, so a stream index masked with
 * mask_ gives its slot; append, grow and copy all rely on that mapping.
 */
#include "detect/spectrum/sample_history.hpp"

#include <algorithm>

namespace kelvarin::detect::spectrum {

SampleHistory::SampleHistory(size_t capacity) {
  size_t size = 1;
  while (size < capacity) size *= 2;
  ring_.assign(size, 0.0f);
  mask_ = size - 1;
}

void SampleHistory::grow(size_t capacity) {
  if (capacity <= ring_.size()) return;
  size_t size = ring_.size();
  while (size < capacity) size *= 2;
  // Slots depend on the size (sample 1500 moves from 476 to 1500 when 1024 grows to 2048), so each
  // kept sample is placed anew. Samples lost earlier read as these zeros.
  std::vector<float> ring(size, 0.0f);
  const int64_t kept = std::min<int64_t>(end_, static_cast<int64_t>(ring_.size()));
  for (int64_t at = end_ - kept; at < end_; ++at) {
    ring[static_cast<size_t>(at) & (size - 1)] = ring_[static_cast<size_t>(at) & mask_];
  }
  ring_ = std::move(ring);
  mask_ = size - 1;
}

void SampleHistory::append(std::span<const float> samples) {
  for (const float sample : samples) ring_[static_cast<size_t>(end_++) & mask_] = sample;
}

void SampleHistory::copy(int64_t from, std::span<float> out) const {
  const int64_t oldest = end_ - static_cast<int64_t>(ring_.size());
  for (size_t i = 0; i < out.size(); ++i) {
    const int64_t at = from + static_cast<int64_t>(i);
    out[i] = at < 0 || at < oldest || at >= end_ ? 0.0f : ring_[static_cast<size_t>(at) & mask_];
  }
}

}  // namespace kelvarin::detect::spectrum
