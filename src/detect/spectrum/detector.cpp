#include "detect/spectrum/detector.hpp"

#include <algorithm>
#include <cmath>
#include <deque>
#include <map>
#include <stdexcept>

#include "detect/detector.hpp"
#include "detect/spectrum/analysis.hpp"
#include "detect/spectrum/first_stage.hpp"
#include "detect/spectrum/resampling.hpp"
#include "detect/spectrum/second_stage.hpp"

namespace kelvarin::detect::spectrum {

uint16_t valueOf(float score, float backgroundScore) {
  const float level = std::clamp(backgroundScore, 0.0f, 0.9f);
  const long value = std::lround(100.0f * (score - level) / (1.0f - level));
  return static_cast<uint16_t>(std::clamp<long>(value, 0, MAX_THRESHOLD));
}

float scoreOfValue(uint16_t value, float backgroundScore) {
  const float level = std::clamp(backgroundScore, 0.0f, 0.9f);
  return level + (1.0f - level) * (static_cast<float>(value) - 0.5f) / 100.0f;
}

void checkPatterns(std::span<const Pattern> patterns) {
  detect::checkPatternCount(patterns.size());
  for (const Pattern& pattern : patterns) {
    if (!pattern.sound) throw std::invalid_argument("pattern '" + pattern.name + "' has no sound");
    detect::checkThreshold(pattern.name, pattern.threshold);
  }
}

int64_t occurrenceLagSamples(std::span<const Pattern> patterns, uint32_t rateHz) {
  size_t longest = 0;
  for (const Pattern& pattern : patterns) {
    longest = std::max(longest, pattern.sound->waveform.size());
  }
  // The pattern's length at the stream's rate, and a sample for each rounding.
  return static_cast<int64_t>(std::ceil(static_cast<double>(longest) * rateHz / ANALYSIS_RATE_HZ)) +
         2;
}

namespace {

std::vector<Pattern> checked(std::vector<Pattern> patterns) {
  checkPatterns(patterns);
  return patterns;
}

int64_t floorDivide(int64_t a, int64_t b) {
  return a >= 0 ? a / b : -((-a + b - 1) / b);
}

// Analysis samples the history keeps: the longest pattern at the slowest speed, the
// first stage's delay (a block and the local peak), and the second stage's margins.
size_t historyFor(const std::vector<Pattern>& patterns) {
  size_t longest = 0;
  for (const Pattern& pattern : patterns)
    longest = std::max(longest, pattern.sound->waveform.size());
  return longest + longest / 16 + 2 * (BLOCK_FRAMES + LOCAL_FRAMES + 4) * HOP_SAMPLES +
         4 * FRAME_SAMPLES + 2 * PIECE_SAMPLES + 4 * SEARCH_SAMPLES;
}

}  // namespace

class Detector::State {
 public:
  State(std::vector<Pattern> patterns, uint32_t rateHz)
      : rate_(rateHz), resampler_(rateHz), history_(1) {
    if (rateHz == 0) throw std::invalid_argument("a sample rate of 0 Hz");
    use(checked(std::move(patterns)));
  }

  const std::vector<Pattern>& patterns() const { return patterns_; }
  uint32_t rate() const { return rate_; }
  uint64_t fed() const { return inputFed_; }

  void observe(ScoreObserver* observer) {
    observer_ = observer;
    listenToFirstStage();
  }

  Detections feed(std::span<const float> samples) {
    Detections detections;
    inputFed_ += samples.size();
    analysis_.clear();
    resampler_.feed(samples, analysis_);
    take(analysis_, detections);
    return detections;
  }

  Detections finish() {
    Detections detections;
    if (ended_) return detections;
    analysis_.clear();
    resampler_.finish(analysis_);
    take(analysis_, detections);
    ended_ = true;
    std::vector<Candidate> made;
    first_->finish(made);
    queue(made);
    verifyPending(detections);
    for (size_t p = 0; p < open_.size(); ++p) closeOpen(p, detections);
    reportBlocks(detections);
    return detections;
  }

  Detections replace(std::vector<Pattern> patterns) {
    std::vector<Pattern> replacements = checked(std::move(patterns));
    Detections detections;
    for (size_t p = 0; p < open_.size(); ++p) closeOpen(p, detections);
    reportBlocks(detections);
    use(std::move(replacements));
    return detections;
  }

 private:
  struct Open {
    Occurrence occurrence;
    double start = 0;  // in analysis samples
  };

  void use(std::vector<Pattern> patterns) {
    patterns_ = std::move(patterns);
    std::vector<const TemplateBank*> banks;
    for (const Pattern& pattern : patterns_) banks.push_back(&pattern.sound->bank);
    first_ = std::make_unique<FirstStage>(std::move(banks));
    firstBase_ = nextFrame_;
    listenToFirstStage();
    pending_.clear();
    open_.assign(patterns_.size(), std::nullopt);
    blockValues_.clear();
    firstOpenBlock_ = static_cast<uint64_t>(inputFed_ / blockSamples());
    // The history only grows, so samples already in it stay for the new patterns too.
    history_.grow(historyFor(patterns_));
  }

  int64_t blockSamples() const { return int64_t{BLOCK_SECONDS} * rate_; }

  void listenToFirstStage() {
    if (!observer_) {
      first_->listenToScores(nullptr);
      return;
    }
    first_->listenToScores([this](size_t p, int64_t frame, float score) {
      const auto start = static_cast<double>((frame + firstBase_) * int64_t{HOP_SAMPLES});
      observer_->firstStageScore(
          p, std::llround(start * static_cast<double>(rate_) / ANALYSIS_RATE_HZ), score);
    });
  }

  // In slices of a block of frames, so that the history never loses samples that a
  // pending candidate still needs, however much comes at once.
  void take(std::span<const float> analysis, Detections& detections) {
    constexpr size_t SLICE = BLOCK_FRAMES * HOP_SAMPLES;
    for (size_t at = 0; at < analysis.size(); at += SLICE) {
      takeSlice(analysis.subspan(at, std::min(SLICE, analysis.size() - at)), detections);
    }
  }

  void takeSlice(std::span<const float> analysis, Detections& detections) {
    history_.append(analysis);
    frameSamples_.insert(frameSamples_.end(), analysis.begin(), analysis.end());
    std::vector<Candidate> made;
    size_t used = 0;
    while (frameSamples_.size() - used >= FRAME_SAMPLES) {
      first_->addFrame(
          analyser_.analyse(std::span<const float>(frameSamples_).subspan(used, FRAME_SAMPLES)),
          made);
      used += HOP_SAMPLES;
      ++nextFrame_;
    }
    frameSamples_.erase(frameSamples_.begin(),
                        frameSamples_.begin() + static_cast<std::ptrdiff_t>(used));
    queue(made);
    verifyPending(detections);
    for (size_t p = 0; p < open_.size(); ++p) {
      if (open_[p] && open_[p]->start + spacing(p) <= frontier(p)) closeOpen(p, detections);
    }
    reportBlocks(detections);
  }

  void queue(const std::vector<Candidate>& made) {
    for (Candidate candidate : made) {
      candidate.frame += firstBase_;
      pending_.push_back(candidate);
    }
  }

  double spacing(size_t p) const {
    return static_cast<double>(patterns_[p].sound->waveform.size());
  }

  // No detection still to come of pattern p starts before this analysis sample.
  double frontier(size_t p) const {
    if (ended_ && pending_.empty()) return HUGE_VAL;
    int64_t frame = first_->undecidedFrom(p) + firstBase_;
    for (const Candidate& candidate : pending_) {
      if (candidate.pattern == p) frame = std::min(frame, candidate.frame);
    }
    return static_cast<double>(frame * static_cast<int64_t>(HOP_SAMPLES) - SEARCH_SAMPLES - 2);
  }

  void verifyPending(Detections& detections) {
    while (!pending_.empty()) {
      const Candidate candidate = pending_.front();
      const PatternSound& sound = *patterns_[candidate.pattern].sound;
      const int64_t start = candidate.frame * static_cast<int64_t>(HOP_SAMPLES);
      const double speed = sound.bank.templates[candidate.templ].speed;
      if (!ended_ && history_.end() < start + SecondStage::samplesNeededAfter(sound, speed)) return;
      pending_.pop_front();
      const Verdict verdict = second_.verify(
          sound, start, speed, history_, candidate.background,
          scoreOfValue(patterns_[candidate.pattern].threshold, sound.backgroundScore));
      detected(candidate.pattern, verdict, detections);
    }
  }

  void detected(size_t p, const Verdict& verdict, Detections& detections) {
    const uint16_t value = valueOf(verdict.score, patterns_[p].sound->backgroundScore);
    const double toInput = static_cast<double>(rate_) / ANALYSIS_RATE_HZ;
    Occurrence found;
    found.pattern = p;
    found.startSample = std::llround(verdict.start * toInput);
    found.endSample =
        std::llround((verdict.start + static_cast<double>(verdict.lengthSamples)) * toInput);
    found.value = value;
    found.block =
        static_cast<uint64_t>(std::max<int64_t>(0, floorDivide(found.startSample, blockSamples())));
    found.speed = verdict.speed;
    if (observer_) observer_->candidateValue(p, found.startSample, value);
    // The block's value of the pattern.
    if (found.block >= firstOpenBlock_) {
      auto& scores = blockValues_[found.block];
      if (scores.empty()) scores.resize(patterns_.size());
      if (value > scores[p].value) scores[p] = {value, 0, 0, found.startSample};
    }
    if (value < patterns_[p].threshold) return;
    std::optional<Open>& open = open_[p];
    if (open && std::abs(verdict.start - open->start) < spacing(p)) {
      if (value > open->occurrence.value) open = Open{found, verdict.start};
      return;
    }
    closeOpen(p, detections);
    open = Open{found, verdict.start};
  }

  void closeOpen(size_t p, Detections& detections) {
    if (!open_[p]) return;
    detections.occurrences.push_back(open_[p]->occurrence);
    open_[p].reset();
  }

  // Whole blocks that no detection still to come can start in.
  void reportBlocks(Detections& detections) {
    const double toInput = static_cast<double>(rate_) / ANALYSIS_RATE_HZ;
    double reached = HUGE_VAL;
    for (size_t p = 0; p < patterns_.size(); ++p)
      reached = std::min(reached, frontier(p) * toInput);
    for (;;) {
      const int64_t end = static_cast<int64_t>(firstOpenBlock_ + 1) * blockSamples();
      if (end > static_cast<int64_t>(inputFed_) || static_cast<double>(end) > reached) return;
      BlockValues values{firstOpenBlock_, std::vector<PatternScore>(patterns_.size())};
      const auto found = blockValues_.find(firstOpenBlock_);
      if (found != blockValues_.end()) {
        values.scores = found->second;
        blockValues_.erase(found);
      }
      detections.blocks.push_back(std::move(values));
      ++firstOpenBlock_;
    }
  }

  std::vector<Pattern> patterns_;
  uint32_t rate_;
  StreamResampler resampler_;
  uint64_t inputFed_ = 0;
  std::vector<float> analysis_, frameSamples_;
  SampleHistory history_;
  FrameAnalyser analyser_;
  std::unique_ptr<FirstStage> first_;
  int64_t firstBase_ = 0, nextFrame_ = 0;
  SecondStage second_;
  std::deque<Candidate> pending_;
  std::vector<std::optional<Open>> open_;
  std::map<uint64_t, std::vector<PatternScore>> blockValues_;
  uint64_t firstOpenBlock_ = 0;
  bool ended_ = false;
  ScoreObserver* observer_ = nullptr;
};

Detector::Detector(std::vector<Pattern> patterns, uint32_t rateHz)
    : state_(std::make_unique<State>(std::move(patterns), rateHz)) {}
Detector::~Detector() = default;
Detector::Detector(Detector&&) noexcept = default;
Detector& Detector::operator=(Detector&&) noexcept = default;

Detections Detector::feed(std::span<const float> samples) {
  return state_->feed(samples);
}
Detections Detector::finish() {
  return state_->finish();
}
Detections Detector::replacePatterns(std::vector<Pattern> patterns) {
  return state_->replace(std::move(patterns));
}
void Detector::observeScores(ScoreObserver* observer) {
  state_->observe(observer);
}
const std::vector<Pattern>& Detector::patterns() const {
  return state_->patterns();
}
uint32_t Detector::rateHz() const {
  return state_->rate();
}
uint64_t Detector::samplesFed() const {
  return state_->fed();
}

}  // namespace kelvarin::detect::spectrum
