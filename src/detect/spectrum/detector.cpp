/*
 * Finds patterns in a stream by a coarse first stage and a precise second one. Samples are
 * resampled to the analysis rate, kept in a history and cut into frames; the first stage's
 * candidates queue until the history holds what the second stage needs, and its verdicts are
 * merged into one open occurrence per pattern. Occurrences and block values go out once no
 * detection still to come can change them. With early hearing on, probes offer candidates sooner,
 * and a tracker ties the early events to the occurrences that follow. Detector itself only
 * forwards to State.
 */
#include "detect/spectrum/detector.hpp"

#include <algorithm>
#include <cmath>
#include <deque>
#include <map>
#include <stdexcept>

#include "detect/detector.hpp"
#include "detect/spectrum/analysis.hpp"
#include "detect/spectrum/early_probes.hpp"
#include "detect/spectrum/first_stage.hpp"
#include "detect/spectrum/resampling.hpp"
#include "detect/spectrum/second_stage.hpp"

namespace kelvarin::detect::spectrum {

uint16_t valueOf(float score, float backgroundScore) {
  // The cap at 0.9 keeps the divisor from nearing 0. With a background of 0.4, a score of 0.7
  // gives 100 x 0.3 / 0.6 = 50; scores below the background give 0.
  const float level = std::clamp(backgroundScore, 0.0f, 0.9f);
  const long value = std::lround(100.0f * (score - level) / (1.0f - level));
  return static_cast<uint16_t>(std::clamp<long>(value, 0, MAX_THRESHOLD));
}

float scoreOfValue(uint16_t value, float backgroundScore) {
  const float level = std::clamp(backgroundScore, 0.0f, 0.9f);
  return level + (1.0f - level) * (static_cast<float>(value) - 0.5f) / 100.0f;
}

// Throws on the first pattern without a sound, so the code after it can follow the sound pointers
// unchecked.
void checkPatterns(std::span<const Pattern> patterns) {
  detect::checkPatternCount(patterns.size());
  for (const Pattern& pattern : patterns) {
    if (!pattern.sound) throw std::invalid_argument("pattern '" + pattern.name + "' has no sound");
    detect::checkThreshold(pattern.name, pattern.threshold);
  }
}

// For a longest waveform of 48000 analysis samples and a stream at 44100 Hz this gives 132300 + 2
// samples.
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

// Rounds towards minus infinity for a positive b, where plain division rounds towards 0: -1 by 10
// gives -1, not 0.
int64_t floorDivide(int64_t a, int64_t b) {
  return a >= 0 ? a / b : -((-a + b - 1) / b);
}

// Analysis samples the history keeps: the longest pattern at the slowest speed, the
// first stage's delay (a block and the local peak), and the second stage's margins.
size_t historyFor(const std::vector<Pattern>& patterns) {
  size_t longest = 0;
  for (const Pattern& pattern : patterns)
    longest = std::max(longest, pattern.sound->waveform.size());
  // The sixteenth on top of the longest pattern leaves room for slower playback, which takes more
  // samples.
  return longest + longest / 16 + 2 * (BLOCK_FRAMES + LOCAL_FRAMES + 4) * HOP_SAMPLES +
         4 * FRAME_SAMPLES + 2 * PIECE_SAMPLES + 4 * SEARCH_SAMPLES;
}

}  // namespace

class Detector::State {
 public:
  State(std::vector<Pattern> patterns, uint32_t rateHz, EarlyHearing early, uint64_t firstHeardId)
      : rate_(rateHz), resampler_(rateHz), history_(1), early_(early), heard_({}, firstHeardId) {
    if (rateHz == 0) throw std::invalid_argument("a sample rate of 0 Hz");
    use(checked(std::move(patterns)));
    // The sound lengths are known only after use() has set the patterns, so the empty tracker from
    // the initialiser list is replaced here, with the same first id.
    heard_ = HeardTracker(soundLengths(), firstHeardId);
  }

  const std::vector<Pattern>& patterns() const { return patterns_; }
  uint32_t rate() const { return rate_; }
  uint64_t fed() const { return inputFed_; }
  bool hearsEarly() const { return early_ == EarlyHearing::On; }
  uint64_t nextHeardId() const { return heard_.nextId(); }

  // The result is a position in the stream, not a count from now: the total fed at which something
  // can next be decided. It is the soonest of the next frame block's end and the moments at which
  // waiting candidates have their samples. After the end it is simply the total fed.
  uint64_t samplesUntilNews() const {
    if (ended_) return inputFed_;
    const auto block = static_cast<int64_t>(BLOCK_FRAMES);
    // The first stage's blocks count from firstBase_, where it began. With blocks of 8 frames and
    // 13 added, the next end is 16 frames after the base. A blockEnd of 10 needs 9 x 160 + 512 =
    // 1952 analysis samples.
    const int64_t blockEnd = probes_ ? probes_->nextBlockEnd(nextFrame_)
                                     : firstBase_ + (first_->framesAdded() / block + 1) * block;
    // The analysis samples that complete the frames up to blockEnd.
    int64_t need =
        (blockEnd - 1) * static_cast<int64_t>(HOP_SAMPLES) + static_cast<int64_t>(FRAME_SAMPLES);
    const auto needOf = [this](const Candidate& candidate) {
      const PatternSound& sound = *patterns_[candidate.pattern].sound;
      return candidate.frame * static_cast<int64_t>(HOP_SAMPLES) +
             SecondStage::samplesNeededAfter(sound, sound.bank.templates[candidate.templ].speed);
    };
    // The queue is verified in order, so its front alone decides; probe candidates are verified
    // independently, so each one counts.
    if (!pending_.empty()) need = std::min(need, needOf(pending_.front()));
    for (const Candidate& candidate : probePending_) need = std::min(need, needOf(candidate));
    const double more = static_cast<double>(need - history_.end()) * rate_ / ANALYSIS_RATE_HZ;
    // Rounded up, and at least one sample ahead, so that a caller feeding up to this position
    // makes progress.
    return inputFed_ + static_cast<uint64_t>(std::max(1.0, std::ceil(more)));
  }

  void observe(ScoreObserver* observer) {
    observer_ = observer;
    listenToFirstStage();
  }

  Detections feed(std::span<const float> samples) {
    Detections detections;
    // Counted before the samples are processed, because early events and block reports read
    // inputFed_ as the position reached.
    inputFed_ += samples.size();
    analysis_.clear();
    resampler_.feed(samples, analysis_);
    take(analysis_, detections);
    return detections;
  }

  Detections finish() {
    Detections detections;
    // A second call yields nothing.
    if (ended_) return detections;
    analysis_.clear();
    resampler_.finish(analysis_);
    take(analysis_, detections);
    // Set after the resampler's tail has gone the normal way. From here on candidates no longer
    // wait for samples, and the frontier opens fully once the queue is empty.
    ended_ = true;
    std::vector<Candidate> made;
    // The order matters: the first stage's last candidates are queued and verified before the
    // occurrences close, and early events are withdrawn last, since closing an occurrence may
    // still confirm some.
    first_->finish(made);
    queue(made);
    verifyPending(detections);
    for (size_t p = 0; p < open_.size(); ++p) closeOpen(p, detections);
    reportBlocks(detections);
    if (hearsEarly()) heard_.withdrawAll(detections.early.withdrawn);
    return detections;
  }

  Detections replace(std::vector<Pattern> patterns) {
    // Checked before anything changes, so an exception leaves the detector with its old patterns
    // and open occurrences.
    std::vector<Pattern> replacements = checked(std::move(patterns));
    Detections detections;
    // Closed while the old patterns are still in place, since the results carry their indices.
    // Candidates still queued are dropped by use().
    for (size_t p = 0; p < open_.size(); ++p) closeOpen(p, detections);
    reportBlocks(detections);
    use(std::move(replacements));
    // The new patterns' detections start afresh: none confirms an old early event.
    const std::vector<std::optional<size_t>> continues(patterns_.size());
    heard_.replace(soundLengths(), continues, detections.early.withdrawn);
    return detections;
  }

 private:
  struct Open {
    Occurrence occurrence;
    // Kept unrounded for the spacing test; the occurrence's own start is rounded to the stream's
    // samples.
    double start = 0;  // in analysis samples
    // The starts of the first and the last detection it gathered, in the stream's samples.
    int64_t firstStart = 0, lastStart = 0;
  };

  // Starts both stages' bookkeeping afresh for these patterns while the history, the frame count
  // and the resampler run on, so the stream is not interrupted.
  void use(std::vector<Pattern> patterns) {
    patterns_ = std::move(patterns);
    std::vector<const TemplateBank*> banks;
    for (const Pattern& pattern : patterns_) banks.push_back(&pattern.sound->bank);
    // The new first stage counts its frames from 0; adding firstBase_ turns them into frames of
    // the stream.
    firstBase_ = nextFrame_;
    // The probes must be made before the next line moves the banks away.
    if (hearsEarly()) probes_ = std::make_unique<EarlyProbes>(banks, firstBase_);
    first_ = std::make_unique<FirstStage>(std::move(banks));
    listenToFirstStage();
    // Queued candidates, verdicts and block values refer to patterns by index, which now means
    // other patterns.
    pending_.clear();
    probePending_.clear();
    verdicts_ = VerdictCache();
    open_.assign(patterns_.size(), std::nullopt);
    blockValues_.clear();
    // With blocks of 48000 samples and 100000 fed, the first block for these patterns is block 2,
    // the one the stream is in.
    firstOpenBlock_ = static_cast<uint64_t>(inputFed_ / blockSamples());
    // The history only grows, so samples already in it stay for the new patterns too.
    history_.grow(historyFor(patterns_));
  }

  int64_t blockSamples() const { return int64_t{BLOCK_SECONDS} * rate_; }

  double toInput() const { return static_cast<double>(rate_) / ANALYSIS_RATE_HZ; }

  // Each pattern's length in the stream's samples: starts closer are one sound.
  std::vector<int64_t> soundLengths() const {
    // A waveform of 24000 analysis samples is 66150 samples of a 44100 Hz stream.
    std::vector<int64_t> lengths;
    for (size_t p = 0; p < patterns_.size(); ++p)
      lengths.push_back(std::llround(spacing(p) * toInput()));
    return lengths;
  }

  void listenToFirstStage() {
    if (!observer_) {
      first_->listenToScores(nullptr);
      return;
    }
    // Has to be set again on each new first stage, which is why use() calls this too. The frame is
    // relative to that stage, hence the base.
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
    // Into the history first, so that candidates made by these samples can be verified within the
    // same call.
    history_.append(analysis);
    frameSamples_.insert(frameSamples_.end(), analysis.begin(), analysis.end());
    std::vector<Candidate> made, probed;
    size_t used = 0;
    // A frame needs 512 samples but uses up 160, so after a frame 352 to 511 samples remain as the
    // beginning of the next.
    while (frameSamples_.size() - used >= FRAME_SAMPLES) {
      const BandPowers powers =
          analyser_.analyse(std::span<const float>(frameSamples_).subspan(used, FRAME_SAMPLES));
      first_->addFrame(powers, made);
      if (probes_) probes_->addFrame(nextFrame_, powers, probed);
      used += HOP_SAMPLES;
      ++nextFrame_;
    }
    frameSamples_.erase(frameSamples_.begin(),
                        frameSamples_.begin() + static_cast<std::ptrdiff_t>(used));
    queue(made);
    if (hearsEarly()) {
      // Where the detector's own first stage has decided, its detections hear.
      for (const Candidate& candidate : probed) {
        // Probe candidates carry frames of the stream, while undecidedFrom counts from the first
        // stage's start.
        if (candidate.frame >= first_->undecidedFrom(candidate.pattern) + firstBase_) {
          probePending_.push_back(candidate);
        }
      }
      // Before the detector's own candidates, so that an early event exists by the time an
      // occurrence closed in this slice could confirm it.
      verifyProbes(detections);
    }
    verifyPending(detections);
    for (size_t p = 0; p < open_.size(); ++p) {
      // A detection exactly one spacing away no longer joins, so reaching that point is enough: a
      // start of 10000 with a spacing of 24000 closes at a frontier of 34000.
      if (open_[p] && open_[p]->start + spacing(p) <= frontier(p)) closeOpen(p, detections);
    }
    reportBlocks(detections);
    // After the closing above, or events that those occurrences confirm would be withdrawn.
    if (hearsEarly()) settleHeard(detections);
  }

  // The probes' candidates whose samples are in: heard when the second stage agrees.
  void verifyProbes(Detections& detections) {
    // A candidate leaves the list once it is judged, whether or not it was heard; the others wait
    // for a later slice.
    std::erase_if(probePending_, [&](const Candidate& candidate) {
      if (!hasSamplesFor(candidate)) return false;
      const size_t p = candidate.pattern;
      const Verdict verdict = verdictOf(candidate);
      const Occurrence found = occurrenceOf(p, verdict);
      if (found.value >= patterns_[p].threshold) hear(found, detections);
      return true;
    });
  }

  void hear(const Occurrence& found, Detections& detections) {
    // inputFed_ already includes the whole current feed, so events from one long feed share its
    // end as their known position.
    heard_.candidate(found.pattern, found.startSample, found.endSample, found.value,
                     static_cast<int64_t>(inputFed_), detections.early.heard);
  }

  // Early events that no occurrence to come can confirm are withdrawn, and verdicts
  // that no candidate to come can ask for are forgotten.
  void settleHeard(Detections& detections) {
    int64_t firstFrame = nextFrame_;
    for (size_t p = 0; p < patterns_.size(); ++p) {
      double horizon = frontier(p) * toInput();
      // An open occurrence will still confirm events near the candidates it gathered, so the
      // horizon must not pass the first of them.
      if (open_[p]) horizon = std::min(horizon, static_cast<double>(open_[p]->firstStart));
      heard_.settle(p, static_cast<int64_t>(std::floor(horizon)), detections.early.withdrawn);
      firstFrame = std::min(firstFrame, first_->undecidedFrom(p) + firstBase_);
    }
    // A queued candidate may still ask for a verdict that a probe has already obtained.
    for (const Candidate& candidate : pending_) firstFrame = std::min(firstFrame, candidate.frame);
    verdicts_.forgetBefore(firstFrame);
  }

  bool hasSamplesFor(const Candidate& candidate) const {
    const PatternSound& sound = *patterns_[candidate.pattern].sound;
    const double speed = sound.bank.templates[candidate.templ].speed;
    return history_.end() >= candidate.frame * static_cast<int64_t>(HOP_SAMPLES) +
                                 SecondStage::samplesNeededAfter(sound, speed);
  }

  // The second stage's verdict on a candidate, once for the probes and the detector.
  Verdict verdictOf(const Candidate& candidate) {
    // A probe and the first stage can propose the same candidate; the second stage then runs once.
    if (const Verdict* known = verdicts_.find(candidate)) return *known;
    const PatternSound& sound = *patterns_[candidate.pattern].sound;
    const int64_t start = candidate.frame * static_cast<int64_t>(HOP_SAMPLES);
    const double speed = sound.bank.templates[candidate.templ].speed;
    // The pattern's threshold goes in as a score, on the same scale as the verdict, because the
    // second stage knows nothing of values.
    const Verdict verdict =
        second_.verify(sound, start, speed, history_, candidate.background,
                       scoreOfValue(patterns_[candidate.pattern].threshold, sound.backgroundScore));
    // Stored only when hearing early, since settleHeard is what empties the cache; otherwise it
    // would grow with the stream.
    if (hearsEarly()) verdicts_.add(candidate, verdict);
    return verdict;
  }

  void queue(const std::vector<Candidate>& made) {
    for (Candidate candidate : made) {
      // From the first stage's own count to frames of the stream, as the rest of State expects.
      candidate.frame += firstBase_;
      pending_.push_back(candidate);
    }
  }

  // In analysis samples at the pattern's normal speed, whatever speed the verdict found.
  double spacing(size_t p) const {
    return static_cast<double>(patterns_[p].sound->waveform.size());
  }

  // No detection still to come of pattern p starts before this analysis sample.
  double frontier(size_t p) const {
    // Nothing more can come, so every open occurrence and every whole block is settled.
    if (ended_ && pending_.empty()) return HUGE_VAL;
    int64_t frame = first_->undecidedFrom(p) + firstBase_;
    // Queued candidates have left the first stage but may still become detections, so they hold
    // the frontier back.
    for (const Candidate& candidate : pending_) {
      if (candidate.pattern == p) frame = std::min(frame, candidate.frame);
    }
    // The second stage may move a start earlier than its candidate's frame, by its search range
    // and a little for rounding.
    return static_cast<double>(frame * static_cast<int64_t>(HOP_SAMPLES) - SEARCH_SAMPLES - 2);
  }

  void verifyPending(Detections& detections) {
    while (!pending_.empty()) {
      const Candidate candidate = pending_.front();
      // Stops at the first candidate that lacks samples, even if later ones have theirs, so
      // detections keep the queue's order. After the end no more will arrive, and it is judged on
      // what there is.
      if (!ended_ && !hasSamplesFor(candidate)) return;
      pending_.pop_front();
      detected(candidate.pattern, verdictOf(candidate), detections);
    }
  }

  Occurrence occurrenceOf(size_t p, const Verdict& verdict) const {
    const double toInput = this->toInput();
    Occurrence found;
    found.pattern = p;
    found.startSample = std::llround(verdict.start * toInput);
    // Rounded from the unrounded start plus length, so the two rounding errors don't add up.
    found.endSample =
        std::llround((verdict.start + static_cast<double>(verdict.lengthSamples)) * toInput);
    found.value = valueOf(verdict.score, patterns_[p].sound->backgroundScore);
    // A start slightly before the stream, say -5, would fall in block -1 and is counted in block
    // 0.
    found.block =
        static_cast<uint64_t>(std::max<int64_t>(0, floorDivide(found.startSample, blockSamples())));
    found.speed = verdict.speed;
    return found;
  }

  void detected(size_t p, const Verdict& verdict, Detections& detections) {
    const Occurrence found = occurrenceOf(p, verdict);
    const uint16_t value = found.value;
    // The observer also gets values below the threshold.
    if (observer_) observer_->candidateValue(p, found.startSample, value);
    // The block's value of the pattern.
    if (found.block >= firstOpenBlock_) {
      auto& scores = blockValues_[found.block];
      if (scores.empty()) scores.resize(patterns_.size());
      // The block keeps the pattern's best value, also from detections too weak for an occurrence.
      // On a tie the earlier one stays.
      if (value > scores[p].value) scores[p] = {value, 0, 0, found.startSample};
    }
    if (value < patterns_[p].threshold) return;
    std::optional<Open>& open = open_[p];
    if (open && std::abs(verdict.start - open->start) < spacing(p)) {
      // The range is saved first, because a stronger detection replaces the whole record, with
      // zeros for these two fields. On equal values the occurrence keeps its earlier best.
      const int64_t firstStart = std::min(open->firstStart, found.startSample);
      const int64_t lastStart = std::max(open->lastStart, found.startSample);
      if (value > open->occurrence.value) open = Open{found, verdict.start, 0, 0};
      open->firstStart = firstStart;
      open->lastStart = lastStart;
    } else {
      // Must come before the assignment: open refers to open_[p], which closeOpen reports and then
      // empties.
      closeOpen(p, detections);
      open = Open{found, verdict.start, found.startSample, found.startSample};
    }
    // After the occurrence before it is final: that one does not confirm it.
    if (hearsEarly()) hear(found, detections);
  }

  void closeOpen(size_t p, Detections& detections) {
    if (!open_[p]) return;
    const Open& open = *open_[p];
    detections.occurrences.push_back(open.occurrence);
    if (hearsEarly()) {
      // Pushed in step with the occurrence, so confirms[i] belongs to occurrences[i], even when it
      // is empty.
      detections.early.confirms.push_back(heard_.confirm(p, open.firstStart, open.lastStart));
    }
    // Last, because the reference open points into what is reset here.
    open_[p].reset();
  }

  // Whole blocks that no detection still to come can start in.
  void reportBlocks(Detections& detections) {
    const double toInput = this->toInput();
    // The slowest pattern decides, since a block's values go out for all patterns together.
    double reached = HUGE_VAL;
    for (size_t p = 0; p < patterns_.size(); ++p)
      reached = std::min(reached, frontier(p) * toInput);
    for (;;) {
      const int64_t end = static_cast<int64_t>(firstOpenBlock_ + 1) * blockSamples();
      // A block must be fed completely as well, so a partial last block is not reported even after
      // the end: 100000 samples in blocks of 48000 give blocks 0 and 1.
      if (end > static_cast<int64_t>(inputFed_) || static_cast<double>(end) > reached) return;
      // Blocks without a detection go out too, with default scores, so the block numbers have no
      // gaps.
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
  // analysis_ is a buffer reused by each feed; frameSamples_ carries the unfinished frame over to
  // the next.
  std::vector<float> analysis_, frameSamples_;
  SampleHistory history_;
  FrameAnalyser analyser_;
  std::unique_ptr<FirstStage> first_;
  // Both count frames of the stream: where the current first stage began, and the one to analyse
  // next.
  int64_t firstBase_ = 0, nextFrame_ = 0;
  SecondStage second_;
  std::deque<Candidate> pending_;
  std::vector<std::optional<Open>> open_;
  // By block number; an entry is made by the first detection in a block and erased when the block
  // is reported.
  std::map<uint64_t, std::vector<PatternScore>> blockValues_;
  uint64_t firstOpenBlock_ = 0;
  bool ended_ = false;
  EarlyHearing early_;
  std::unique_ptr<EarlyProbes> probes_;  // when hearing early
  std::vector<Candidate> probePending_;  // the probes' candidates waiting for samples
  VerdictCache verdicts_;
  HeardTracker heard_;
  // Not owned: it must stay alive until another observer or nullptr takes its place.
  ScoreObserver* observer_ = nullptr;
};

Detector::Detector(std::vector<Pattern> patterns, uint32_t rateHz, EarlyHearing early,
                   uint64_t firstHeardId)
    : state_(std::make_unique<State>(std::move(patterns), rateHz, early, firstHeardId)) {}
// Defined here because State is complete only in this file, and unique_ptr needs that to delete
// it.
Detector::~Detector() = default;
// The detector moved from is left without a state, so it may only be destroyed or assigned to.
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
bool Detector::hearsEarly() const {
  return state_->hearsEarly();
}
uint64_t Detector::samplesUntilNews() const {
  return state_->samplesUntilNews();
}
uint64_t Detector::nextHeardId() const {
  return state_->nextHeardId();
}

}  // namespace kelvarin::detect::spectrum
