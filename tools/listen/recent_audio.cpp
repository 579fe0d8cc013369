/*
 * Keeps one unbroken run of samples, trimmed at the front, and an anchor of stream position and
 * wall time for the chunks it still holds; the queries are answered from these by stream position.
 */
#include "recent_audio.hpp"

#include <algorithm>

#include "base/constants.hpp"

namespace kelvarin::listen {

template <typename Sample>
RecentAudioOf<Sample>::RecentAudioOf(size_t samples, uint32_t rateHz)
    : keep_(samples), rateHz_(rateHz) {}

template <typename Sample>
void RecentAudioOf<Sample>::append(const CapturedChunkOf<Sample>& chunk) {
  const auto first = static_cast<int64_t>(chunk.firstSample);
  // With firstKept_ at 100 and 50 samples held, the next chunk must start at 150. Any other start
  // would break the rule that samples_[i] is stream position firstKept_ + i.
  if (first != firstKept_ + static_cast<int64_t>(samples_.size())) {
    samples_.clear();
    anchors_.clear();
    firstKept_ = first;
  }
  samples_.insert(samples_.end(), chunk.view().begin(), chunk.view().end());
  anchors_.push_back({first, chunk.heardAt});
  if (samples_.size() > keep_) {
    const size_t excess = samples_.size() - keep_;
    samples_.erase(samples_.begin(), samples_.begin() + static_cast<std::ptrdiff_t>(excess));
    firstKept_ += static_cast<int64_t>(excess);
  }
  // An anchor stays while the next one starts after the oldest kept sample.
  while (anchors_.size() > 1 && anchors_[1].firstSample <= firstKept_) anchors_.pop_front();
}

template <typename Sample>
WallClock::time_point RecentAudioOf<Sample>::heardAt(int64_t sample) const {
  auto after = std::upper_bound(anchors_.begin(), anchors_.end(), sample,
                                [](int64_t s, const Anchor& a) { return s < a.firstSample; });
  // Before the first anchor the difference is negative: at 6144 Hz, 3072 samples earlier gives 0.5
  // s earlier.
  const Anchor& anchor = after == anchors_.begin() ? anchors_.front() : *(after - 1);
  const double seconds = static_cast<double>(sample - anchor.firstSample) / rateHz_;
  return anchor.heardAt +
         std::chrono::duration_cast<WallClock::duration>(std::chrono::duration<double>(seconds));
}

template <typename Sample>
std::vector<Sample> RecentAudioOf<Sample>::samples(int64_t from, int64_t to) const {
  const int64_t end = firstKept_ + static_cast<int64_t>(samples_.size());
  from = std::clamp(from, firstKept_, end);
  // Clamping `to` against the clamped `from` turns a reversed range into an empty one instead of
  // an invalid iterator pair.
  to = std::clamp(to, from, end);
  return {samples_.begin() + (from - firstKept_), samples_.begin() + (to - firstKept_)};
}

template class RecentAudioOf<uint8_t>;
template class RecentAudioOf<float>;

}  // namespace kelvarin::listen
