#include "detect/strongest_stretch.hpp"

#include <algorithm>
#include <vector>

#include "base/constants.hpp"
#include "engine/slope_bits.hpp"

namespace kelvarin::detect {

namespace {

// Pieces small enough for one smoothing call, with enough of their neighbours on
// either side that the filter has forgotten the cut by the time it reaches the piece.
constexpr size_t PIECE = 16384;
constexpr size_t MARGIN = 64;

// rise[i] = 1 when smoothed sample i is below smoothed sample i + 1.
std::vector<uint8_t> risingSamples(std::span<const uint8_t> recording) {
  std::vector<uint8_t> rise(recording.size(), 0);
  std::vector<uint8_t> buffer;
  for (size_t first = 0; first + 1 < recording.size(); first += PIECE) {
    const size_t from = first >= MARGIN ? first - MARGIN : 0;
    const size_t to = std::min(recording.size(), first + PIECE + MARGIN + 1);
    buffer.assign(recording.begin() + static_cast<std::ptrdiff_t>(from),
                  recording.begin() + static_cast<std::ptrdiff_t>(to));
    if (buffer.size() >= 3) engine::smoothSamples(buffer, static_cast<uint16_t>(buffer.size() - 2));
    const size_t last = std::min(first + PIECE, recording.size() - 1);
    for (size_t i = first; i < last; ++i) rise[i] = buffer[i - from] < buffer[i + 1 - from];
  }
  return rise;
}

}  // namespace

std::optional<size_t> strongestStretchStart(std::span<const uint8_t> recording) {
  if (recording.size() < PATTERN_SAMPLES) return std::nullopt;
  const std::vector<uint8_t> rise = risingSamples(recording);
  // A stretch's last slope bit compares with a sample it does not hold and is 0, so
  // its rises are those of its first 18,431 samples.
  constexpr size_t COUNTED = PATTERN_SAMPLES - 1;
  size_t count = 0;
  for (size_t i = 0; i < COUNTED; ++i) count += rise[i];
  size_t best = 0, bestCount = count;
  for (size_t start = 1; start + PATTERN_SAMPLES <= recording.size(); ++start) {
    count += rise[start + COUNTED - 1];
    count -= rise[start - 1];
    if (count > bestCount) {
      bestCount = count;
      best = start;
    }
  }
  return best;
}

}  // namespace kelvarin::detect
