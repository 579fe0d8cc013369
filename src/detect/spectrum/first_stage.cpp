/*
 * Correlates the stream's band features with the templates of each pattern and reports local peaks
 * of the score as candidates. addFrame turns a frame's powers into features and running sums, kept
 * in rings indexed by frame; once BLOCK_FRAMES have gathered, runBlock computes denominators,
 * correlates through the FFT, keeps the best template per start frame and lets pickCandidates
 * decide on frames whose scores can no longer change. A score belongs to the frame where the
 * template starts, so it can exist only after the template's whole length has arrived. finish
 * handles the last partial block.
 */
#include "detect/spectrum/first_stage.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

namespace kelvarin::detect::spectrum {

namespace {

// Below the scores' range of -1 .. 1, so a frame's first real score replaces it.
constexpr float UNSET = -2;

// A block adds up to BLOCK_FRAMES new start frames per template, and the FFT must hold all of
// those windows without wrapping round: a template of 129 frames needs 256 and gets 256, one of
// 130 needs 257 and gets 512.
size_t fftFramesFor(size_t templateFrames) {
  size_t n = 256;
  while (n < templateFrames + BLOCK_FRAMES - 1) n *= 2;
  return n;
}

}  // namespace

// Templates whose correlations share one FFT size, and the input's band spectra for it.
struct FirstStage::SizeClass {
  struct Member {
    size_t pattern;
    size_t templ;
    // Points into the caller's bank, which must outlive the stage.
    const Template* shape;
    std::vector<std::complex<float>> conjugate;  // [band][bin], divided by the size
  };
  explicit SizeClass(size_t n) : fft(n), spectra(BAND_COUNT * fft.bins()) {}
  RealFft fft;
  std::vector<std::complex<float>> spectra;  // [band][bin] of the block's input
  std::vector<Member> members;
};

struct FirstStage::PatternState {
  size_t shortest = 0, longest = 0;
  std::vector<float> best;             // per frame (ring), the best template's score
  std::vector<double> spread;          // per frame (ring), the denominator there
  std::vector<uint16_t> bestTemplate;  // and which one it was
  int64_t nextPick = 0;                // the next frame to decide on
};

FirstStage::FirstStage(std::vector<const TemplateBank*> banks) : banks_(std::move(banks)) {
  size_t longestFft = 0, longest = 0;
  std::map<size_t, size_t> classOfSize;
  for (size_t p = 0; p < banks_.size(); ++p) {
    for (size_t k = 0; k < banks_[p]->templates.size(); ++k) {
      const Template& shape = banks_[p]->templates[k];
      const size_t n = fftFramesFor(shape.frames);
      longestFft = std::max(longestFft, n);
      longest = std::max(longest, shape.frames);
      auto [slot, added] = classOfSize.emplace(n, classes_.size());
      if (added) classes_.push_back(std::make_unique<SizeClass>(n));
      SizeClass& sizeClass = *classes_[slot->second];
      SizeClass::Member member{p, k, &shape, {}};
      member.conjugate.resize(BAND_COUNT * sizeClass.fft.bins());
      for (size_t b = 0; b < BAND_COUNT; ++b) {
        std::span<float> time = sizeClass.fft.time();
        std::fill(time.begin(), time.end(), 0.0f);
        std::copy_n(shape.centred.begin() + static_cast<std::ptrdiff_t>(b * shape.frames),
                    shape.frames, time.begin());
        sizeClass.fft.forward();
        const auto spectrum = sizeClass.fft.frequency();
        for (size_t i = 0; i < spectrum.size(); ++i) {
          // The conjugate makes the later product a correlation rather than a convolution;
          // dividing by n here makes up for the unscaled inverse.
          member.conjugate[b * spectrum.size() + i] =
              std::conj(spectrum[i]) / static_cast<float>(n);
        }
      }
      sizeClass.members.push_back(std::move(member));
    }
  }
  // A power of two, so that a frame's slot is a bit mask, and long enough that the oldest frames
  // an FFT reads are not yet overwritten.
  ringFrames_ = 1;
  while (ringFrames_ < longestFft + BLOCK_FRAMES + 2 * LOCAL_FRAMES + 8) ringFrames_ *= 2;
  features_.assign(BAND_COUNT * ringFrames_, 0.0f);
  floors_.assign(BAND_COUNT * ringFrames_, ABSOLUTE_FLOOR);
  // Entry 0 starts at zero as the empty sum before frame 0, which windows starting there subtract.
  sums_.assign(BAND_COUNT * ringFrames_, 0.0);
  squares_.assign(BAND_COUNT * ringFrames_, 0.0);
  patterns_.resize(banks_.size());
  for (size_t p = 0; p < banks_.size(); ++p) {
    PatternState& state = patterns_[p];
    state.shortest = std::numeric_limits<size_t>::max();
    for (const Template& shape : banks_[p]->templates) {
      state.shortest = std::min(state.shortest, shape.frames);
      state.longest = std::max(state.longest, shape.frames);
    }
    state.best.assign(ringFrames_, UNSET);
    state.spread.assign(ringFrames_, 0.0);
    state.bestTemplate.assign(ringFrames_, 0);
  }
}

FirstStage::~FirstStage() = default;

int64_t FirstStage::undecidedFrom(size_t pattern) const {
  return patterns_[pattern].nextPick;
}

void FirstStage::addFrame(const BandPowers& powers, std::vector<Candidate>& candidates) {
  recentPowers_.push_back(powers);
  if (recentPowers_.size() > FLOOR_SMOOTHING) recentPowers_.pop_front();
  const int64_t t = framesAdded_;
  const size_t slot = static_cast<size_t>(t) & (ringFrames_ - 1);
  const size_t next = static_cast<size_t>(t + 1) & (ringFrames_ - 1);
  for (size_t b = 0; b < BAND_COUNT; ++b) {
    float smoothed = 0;
    for (const BandPowers& recent : recentPowers_) smoothed += recent[b];
    smoothed /= static_cast<float>(recentPowers_.size());
    // Holds frames with rising values, so the front is the minimum of the last FLOOR_FRAMES
    // frames. For 5, 3, 4 the 3 drops the 5, but the 4 stays: it becomes the minimum once the 3 is
    // too old.
    auto& window = floorWindow_[b];
    while (!window.empty() && window.back().second >= smoothed) window.pop_back();
    window.emplace_back(t, smoothed);
    if (window.front().first <= t - static_cast<int64_t>(FLOOR_FRAMES)) window.pop_front();
    // The stored floor is without FLOOR_FACTOR; it is what a candidate takes as its background.
    floors_[b * ringFrames_ + slot] = std::max(window.front().second, ABSOLUTE_FLOOR);
    const float floor = std::max(FLOOR_FACTOR * window.front().second, ABSOLUTE_FLOOR);
    const float feature = featureOf(powers[b], floor);
    features_[b * ringFrames_ + slot] = feature;
    // Running sums from the stream's start: entry t + 1 holds frames 0 .. t.
    runningSum_[b] += feature;
    runningSquares_[b] += double{feature} * feature;
    sums_[b * ringFrames_ + next] = runningSum_[b];
    squares_[b * ringFrames_ + next] = runningSquares_[b];
  }
  ++framesAdded_;
  if (framesAdded_ - lastBlockEnd_ == static_cast<int64_t>(BLOCK_FRAMES)) runBlock(candidates);
}

void FirstStage::finish(std::vector<Candidate>& candidates) {
  // The rest may be shorter than a block; runBlock goes by the two ends, not by BLOCK_FRAMES.
  if (framesAdded_ > lastBlockEnd_) runBlock(candidates);
  for (size_t p = 0; p < patterns_.size(); ++p) {
    // No longer template can fit any more, so frames scored only by shorter ones are final too.
    pickCandidates(p, framesAdded_ - static_cast<int64_t>(patterns_[p].shortest), true, candidates);
  }
}

void FirstStage::runBlock(std::vector<Candidate>& candidates) {
  const int64_t end = framesAdded_, previousEnd = lastBlockEnd_;
  lastBlockEnd_ = end;
  // Frames that no template has scored yet start unset.
  for (size_t p = 0; p < patterns_.size(); ++p) {
    PatternState& state = patterns_[p];
    const auto shortest = static_cast<int64_t>(state.shortest);
    // These are the frames where the shortest template first fits. With lengths 100 to 110 and
    // ends 128 and 256 they are 29 .. 156, while the longest template scores 19 .. 146; so 19 ..
    // 28 must keep the scores they got last time.
    for (int64_t f = std::max<int64_t>(0, previousEnd - shortest + 1); f <= end - shortest; ++f) {
      state.best[static_cast<size_t>(f) & (ringFrames_ - 1)] = UNSET;
    }
  }
  const auto windowSum = [&](const std::vector<double>& sums, size_t b, int64_t from, int64_t to) {
    return sums[b * ringFrames_ + (static_cast<size_t>(to) & (ringFrames_ - 1))] -
           sums[b * ringFrames_ + (static_cast<size_t>(from) & (ringFrames_ - 1))];
  };
  // Each pattern's denominators, from its template at its own speed (its neighbours'
  // windows are a frame or two longer or shorter, which changes them very little):
  // sqrt(sum of a_b) x sqrt(sum of a_b x the band's variance over the window).
  for (size_t p = 0; p < patterns_.size(); ++p) {
    PatternState& state = patterns_[p];
    const Template& middle = banks_[p]->templates[banks_[p]->templates.size() / 2];
    const auto frames = static_cast<int64_t>(middle.frames);
    const double scale = std::sqrt(double{middle.normSum});
    const auto longest = static_cast<int64_t>(state.longest);
    for (int64_t f = std::max<int64_t>(0, previousEnd - longest + 1);
         f <= end - static_cast<int64_t>(state.shortest); ++f) {
      double spread = 0;
      for (size_t b = 0; b < BAND_COUNT; ++b) {
        const double sum = windowSum(sums_, b, f, f + frames);
        // The sum of squared deviations from the mean: values 1 and 3 give 10 - 16 / 2 = 2.
        // Rounding can leave a flat band just below zero, which the square root must not see.
        const double variance = windowSum(squares_, b, f, f + frames) - sum * sum / frames;
        spread += middle.bandNorms[b] * std::max(variance, 0.0);
      }
      state.spread[static_cast<size_t>(f) & (ringFrames_ - 1)] = scale * std::sqrt(spread);
    }
  }
  for (const auto& sizeClass : classes_) {
    const size_t n = sizeClass->fft.size(), bins = sizeClass->fft.bins();
    // The input is the last n frames. With end 128 and n 256 it starts at -128, and the frames
    // before the stream read as zero.
    const int64_t first = end - static_cast<int64_t>(n);
    for (size_t b = 0; b < BAND_COUNT; ++b) {
      std::span<float> time = sizeClass->fft.time();
      for (size_t i = 0; i < n; ++i) {
        const int64_t f = first + static_cast<int64_t>(i);
        time[i] = f < 0 ? 0.0f
                        : features_[b * ringFrames_ + (static_cast<size_t>(f) & (ringFrames_ - 1))];
      }
      sizeClass->fft.forward();
      // Copied out because frequency() is reused below to gather each member's product.
      std::copy_n(sizeClass->fft.frequency().begin(), bins,
                  sizeClass->spectra.begin() + static_cast<std::ptrdiff_t>(b * bins));
    }
    for (const SizeClass::Member& member : sizeClass->members) {
      // Complex products written out: std::complex's operator* guards against
      // infinities at a cost the plain formula does not have.
      float* product = reinterpret_cast<float*>(sizeClass->fft.frequency().data());
      // Summing the bands' products before the inverse takes one inverse per template instead of
      // one per band.
      std::fill(product, product + 2 * bins, 0.0f);
      for (size_t b = 0; b < BAND_COUNT; ++b) {
        const float* x = reinterpret_cast<const float*>(sizeClass->spectra.data() + b * bins);
        const float* p = reinterpret_cast<const float*>(member.conjugate.data() + b * bins);
        for (size_t i = 0; i < 2 * bins; i += 2) {
          product[i] += x[i] * p[i] - x[i + 1] * p[i + 1];
          product[i + 1] += x[i] * p[i + 1] + x[i + 1] * p[i];
        }
      }
      sizeClass->fft.inverse();
      const std::span<const float> correlation = sizeClass->fft.time();
      const auto frames = static_cast<int64_t>(member.shape->frames);
      PatternState& state = patterns_[member.pattern];
      // The start frames whose window was completed in this block, so each template scores a frame
      // once. Their lags f - first end at n - frames, so no window wraps round.
      for (int64_t f = std::max<int64_t>(0, previousEnd - frames + 1); f <= end - frames; ++f) {
        const size_t slot = static_cast<size_t>(f) & (ringFrames_ - 1);
        const double denominator = state.spread[slot];
        const float score =
            denominator > 1e-9
                ? static_cast<float>(correlation[static_cast<size_t>(f - first)] / denominator)
                : 0.0f;
        if (score > state.best[slot]) {
          state.best[slot] = score;
          state.bestTemplate[slot] = static_cast<uint16_t>(member.templ);
        }
      }
    }
  }
  for (size_t p = 0; p < patterns_.size(); ++p) {
    // Up to here even the longest template has been scored; the best score of later frames may
    // still rise.
    pickCandidates(p, end - static_cast<int64_t>(patterns_[p].longest), false, candidates);
  }
}

// Decides on the frames up to `finalThrough` (whose scores are final) that have their
// neighbours final too, or all of them once the stream has ended.
void FirstStage::pickCandidates(size_t pattern, int64_t finalThrough, bool ended,
                                std::vector<Candidate>& candidates) {
  PatternState& state = patterns_[pattern];
  const auto local = static_cast<int64_t>(LOCAL_FRAMES);
  // Frames within LOCAL_FRAMES of the end wait for the next block, as a neighbour not yet final
  // could beat them.
  const int64_t last = ended ? finalThrough : finalThrough - local;
  const auto scoreAt = [&](int64_t f) {
    // Neighbours outside the scored range cannot keep a frame at the stream's edge from being a
    // peak.
    if (f < 0 || f > finalThrough) return UNSET;
    return state.best[static_cast<size_t>(f) & (ringFrames_ - 1)];
  };
  for (; state.nextPick <= last; ++state.nextPick) {
    const int64_t f = state.nextPick;
    const float score = scoreAt(f);
    if (listener_) listener_(pattern, f, score);
    if (score < CANDIDATE_SCORE) continue;
    bool peak = true;
    for (int64_t d = 1; d <= local && peak; ++d) {
      // Strict before, not strict after: of equal neighbouring scores the earliest is the peak, so
      // a plateau gives one candidate, not several or none.
      peak = scoreAt(f - d) < score && scoreAt(f + d) <= score;
    }
    if (peak) {
      const size_t slot = static_cast<size_t>(f) & (ringFrames_ - 1);
      Candidate candidate{pattern, f, state.bestTemplate[slot], score, {}};
      for (size_t b = 0; b < BAND_COUNT; ++b)
        candidate.background[b] = floors_[b * ringFrames_ + slot];
      candidates.push_back(candidate);
    }
  }
}

}  // namespace kelvarin::detect::spectrum
