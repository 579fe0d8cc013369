#pragma once

// The last samples of a stream at the analysis rate, by their index in the stream.

#include <cstdint>
#include <span>
#include <vector>

namespace kelvarin::detect::spectrum {

class SampleHistory {
 public:
  // Keeps at least `capacity` samples.
  explicit SampleHistory(size_t capacity);

  // Keeps at least `capacity` samples from now on; those kept so far stay.
  void grow(size_t capacity);

  void append(std::span<const float> samples);
  int64_t end() const { return end_; }  // one past the newest sample

  // Samples from..from + out.size() - 1; zeros before the stream's start and after
  // its end. Those older than the capacity are gone (zeros as well).
  void copy(int64_t from, std::span<float> out) const;

 private:
  std::vector<float> ring_;
  size_t mask_;
  int64_t end_ = 0;
};

}  // namespace kelvarin::detect::spectrum
