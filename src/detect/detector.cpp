/*
 * Cuts the stream into blocks and turns each one into pattern scores, occurrences and, when
 * hearing early, early events. feed fills pending_ up to its next stop, which is the earliest
 * planned check or else the block's end. At the block's end completeBlock scores it against the
 * block before and passes the values to finder_; hearBlock then brings heard_ up to date and plans
 * the checks that check runs while the next block is still filling. Patterns are known by their
 * index in patterns_, thresholds_, finder_, heard_ and the check masks alike, so replacePatterns
 * has to renumber or rebuild all of these together.
 */
#include "detect/detector.hpp"

#include <algorithm>
#include <optional>
#include <stdexcept>
#include <string>

#include "detect/early_checks.hpp"

namespace kelvarin::detect {

// The upper limit also keeps every pattern index inside the 64-bit masks of the checks, where
// pattern p is bit p.
void checkPatternCount(size_t count) {
  if (count == 0 || count > MAX_PATTERNS) {
    throw std::invalid_argument("a detection takes 1 to " + std::to_string(MAX_PATTERNS) +
                                " patterns, not " + std::to_string(count));
  }
}

void checkThreshold(const std::string& name, uint16_t threshold) {
  if (threshold > MAX_THRESHOLD) {
    throw std::invalid_argument("the threshold of pattern '" + name + "' is " +
                                std::to_string(threshold) + ", at most " +
                                std::to_string(MAX_THRESHOLD) + " is possible");
  }
}

void checkPatterns(std::span<const DetectorPattern> patterns) {
  checkPatternCount(patterns.size());
  for (const DetectorPattern& pattern : patterns) checkThreshold(pattern.name, pattern.threshold);
}

namespace {

// Hands the list through so that the constructor can validate it in its initializer list, before
// any bank is built from it.
std::vector<DetectorPattern> checked(std::vector<DetectorPattern> patterns) {
  checkPatterns(patterns);
  return patterns;
}

// Compared alike, so found alike: the name is only what the reports call it.
bool samePattern(const DetectorPattern& a, const DetectorPattern& b) {
  return a.threshold == b.threshold && a.bits.words == b.bits.words;
}

}  // namespace

std::vector<uint16_t> thresholdsOf(std::span<const DetectorPattern> patterns) {
  std::vector<uint16_t> thresholds;
  for (const DetectorPattern& pattern : patterns) thresholds.push_back(pattern.threshold);
  return thresholds;
}

std::vector<engine::SlopeBits> bitsOf(std::span<const DetectorPattern> patterns) {
  std::vector<engine::SlopeBits> bits;
  for (const DetectorPattern& pattern : patterns) bits.push_back(pattern.bits);
  return bits;
}

namespace {

// The bank's entries: the patterns' slope bits, then, to hear early, their probes.
std::vector<engine::SlopeBits> bankOf(std::span<const DetectorPattern> patterns,
                                      EarlyHearing early) {
  std::vector<engine::SlopeBits> bits = bitsOf(patterns);
  if (early == EarlyHearing::On) {
    // The probe of pattern p lands at index count + p, which is how hearBlock finds it again.
    for (const DetectorPattern& pattern : patterns) bits.push_back(probeOf(pattern.bits));
  }
  return bits;
}

// The checks planned for the block under way, for the patterns that carry on old
// ones (see replacePatterns) under their new indexes.
std::vector<EarlyCheck> continuedChecks(const std::vector<EarlyCheck>& checks,
                                        std::span<const std::optional<size_t>> continues) {
  std::vector<EarlyCheck> kept;
  for (const EarlyCheck& check : checks) {
    EarlyCheck moved{check.offset, 0};
    for (size_t p = 0; p < continues.size(); ++p) {
      // For a check of old patterns 1 and 2 (mask 0b110) and continues = {2, none}, new pattern 0
      // takes over old bit 2 and old bit 1 is dropped, which gives 0b01.
      if (continues[p] && (check.patterns >> *continues[p] & 1)) moved.patterns |= uint64_t{1} << p;
    }
    // A check that no pattern carries on would stop feed for nothing. The others keep their
    // ascending order, which feed relies on when it takes the front one.
    if (moved.patterns != 0) kept.push_back(moved);
  }
  return kept;
}

// The patterns whose forecasts are led up to (planChecks), when hearing early.
uint64_t recurringProbes(std::span<const DetectorPattern> patterns, EarlyHearing early) {
  uint64_t recurring = 0;
  for (size_t p = 0; early == EarlyHearing::On && p < patterns.size(); ++p) {
    if (probeRecurs(patterns[p].bits, patterns[p].threshold)) recurring |= uint64_t{1} << p;
  }
  return recurring;
}

// Every slope-method sound is one block long.
std::vector<int64_t> soundLengths(size_t patterns) {
  return std::vector<int64_t>(patterns, BLOCK_SAMPLES);
}

}  // namespace

// Members are initialised in the order the class declares them, and patterns_, thresholds_ and
// early_ feed the later ones, so their declarations must stay first.
Detector::Detector(std::vector<DetectorPattern> patterns, EarlyHearing early, uint64_t firstHeardId)
    : patterns_(checked(std::move(patterns))),
      thresholds_(thresholdsOf(patterns_)),
      early_(early),
      scorer_(bankOf(patterns_, early_)),
      finder_(thresholds_),
      heard_(soundLengths(patterns_.size()), firstHeardId),
      previous_(freshProgramHistory()),
      twoBefore_(freshProgramHistory()),
      leadUp_(recurringProbes(patterns_, early_)) {}

// A position counted from the stream's start, not a remaining count: with two blocks done and no
// check planned it is 2 x 18,432 + 18,432 = 55,296.
uint64_t Detector::samplesUntilNews() const {
  const uint64_t blockStart = nextBlock_ * PATTERN_SAMPLES;
  return checks_.empty() ? blockStart + PATTERN_SAMPLES
                         : blockStart + checks_.front().offset + PREFIX_LOOKAHEAD;
}

Detections Detector::feed(std::span<const uint8_t> samples) {
  Detections detections;
  while (!samples.empty()) {
    // Worked out anew on each turn, because a check or a finished block changes checks_. Check
    // offsets are distinct and ascending, so the next stop lies beyond pendingCount_ and the
    // subtraction below cannot wrap.
    const size_t stop =
        checks_.empty() ? PATTERN_SAMPLES : checks_.front().offset + PREFIX_LOOKAHEAD;
    const size_t taken = std::min(samples.size(), stop - pendingCount_);
    std::copy_n(samples.begin(), taken,
                pending_.begin() + static_cast<std::ptrdiff_t>(pendingCount_));
    pendingCount_ += taken;
    samples = samples.subspan(taken);
    if (pendingCount_ < stop) break;
    if (stop < PATTERN_SAMPLES) {
      check(detections);
    } else {
      // Only the count is reset; completeBlock still reads the full block from pending_.
      pendingCount_ = 0;
      completeBlock(detections);
    }
  }
  return detections;
}

void Detector::completeBlock(Detections& detections) {
  const engine::SlopeBits newest = blockSlopeBits(pending_);
  // One feed call can complete several blocks into the same Detections, so the occurrences before
  // this index have had their confirms entry already.
  const size_t firstNewOccurrence = detections.occurrences.size();
  if (!hearsEarly()) {
    BlockValues values = scorer_.score(nextBlock_, previous_, newest);
    finder_.add(values, detections.occurrences);
    detections.blocks.push_back(std::move(values));
  } else {
    std::vector<uint32_t> sums(scorer_.patternCount());
    std::vector<PatternScore> scores =
        scorer_.scoreEndingAt(blockStartSample(nextBlock_ + 1), previous_, newest, sums);
    BlockValues values{
        nextBlock_, std::vector<PatternScore>(scores.begin(), scores.begin() + patterns_.size())};
    // scoreEndingAt is given no block number, so block 0's ownHistoryValue is filled in here,
    // before finder_ gets the values.
    scorer_.lookAgainAtFirstBlock(values, newest);
    finder_.add(values, detections.occurrences);
    hearBlock(nextBlock_, scores, sums, firstNewOccurrence, detections);
    detections.blocks.push_back(std::move(values));
  }
  // The older history has to be saved before previous_ is overwritten, and the block count moves
  // last because the positions above are derived from it.
  twoBefore_ = previous_;
  previous_ = newest;
  ++nextBlock_;
}

// The order matters: candidates first, so that an event made by this block can be confirmed by an
// occurrence that became final with it; then confirmations; then settling, which would otherwise
// withdraw events that such an occurrence confirms.
void Detector::hearBlock(uint64_t block, const std::vector<PatternScore>& scores,
                         std::span<const uint32_t> sums, size_t firstNewOccurrence,
                         Detections& detections) {
  const size_t count = patterns_.size();
  const int64_t end = blockStartSample(block + 1);
  for (size_t p = 0; p < count; ++p) {
    if (reachesThreshold(scores[p].value, thresholds_[p])) {
      heard_.candidate(p, scores[p].startSample, scores[p].startSample + BLOCK_SAMPLES,
                       scores[p].value, end, detections.early.heard);
    }
  }
  confirmFinals(firstNewOccurrence, detections);
  // The next block's windows start after this block's start, and an occurrence still
  // open gathers nothing before its first candidate.
  for (size_t p = 0; p < count; ++p) {
    int64_t horizon = blockStartSample(block) + 1;
    if (const auto& open = finder_.tracker(p).open()) {
      horizon = std::min(horizon, open->firstCandidateStart);
    }
    heard_.settle(p, horizon, detections.early.withdrawn);
  }
  // The second half of both lists belongs to the probes: with 3 patterns, entries 3 to 5.
  checks_ = planChecks(std::span(scores).subspan(count), std::span(sums).subspan(count),
                       thresholds_, leadUp_, end);
}

// A check is rare (a probe saw a sound coming), so its patterns get a bank of their
// own for it: a kernel run for them alone instead of for every pattern and probe.
void Detector::check(Detections& detections) {
  // A copy, since the entry is erased at once to make the following check, or the block's end,
  // feed's next stop.
  const EarlyCheck planned = checks_.front();
  checks_.erase(checks_.begin());
  const size_t offset = planned.offset;
  std::vector<size_t> checked;
  for (size_t p = 0; p < patterns_.size(); ++p) {
    // Ascending, as in checkBank, so scores[i] belongs to checked[i]: for mask 0b1010, scores[1]
    // is pattern 3's.
    if (planned.patterns >> p & 1) checked.push_back(p);
  }
  const engine::SlopeBits prefix =
      blockPrefixSlopeBits(std::span(pending_).first(offset + PREFIX_LOOKAHEAD), offset);
  engine::SlopeBits older, newest;
  streamEndingWithin(twoBefore_, previous_, prefix, offset, older, newest);
  const int64_t blockStart = blockStartSample(nextBlock_);
  const int64_t end = blockStart + static_cast<int64_t>(offset);
  const std::vector<PatternScore> scores =
      checkBank(planned.patterns).scoreEndingAt(end, older, newest);
  for (size_t i = 0; i < checked.size(); ++i) {
    const size_t p = checked[i];
    // With an offset of 1,536 the windows tried start as early as 35,327 samples before the block;
    // a best one that starts 18,432 or more before it is passed over.
    const PatternScore& score = scores[i];
    // Windows that ended before this block were the last block's to judge.
    if (score.startSample + BLOCK_SAMPLES <= blockStart) continue;
    if (reachesThreshold(score.value, thresholds_[p])) {
      heard_.candidate(p, score.startSample, score.startSample + BLOCK_SAMPLES, score.value,
                       end + static_cast<int64_t>(PREFIX_LOOKAHEAD), detections.early.heard);
    }
  }
}

// The reference points into checkBanks_, so it holds only until the next call or replacePatterns.
const BlockScorer& Detector::checkBank(uint64_t patterns) {
  constexpr size_t KEPT = 4;
  auto kept = std::find_if(checkBanks_.begin(), checkBanks_.end(),
                           [patterns](const CheckBank& b) { return b.patterns == patterns; });
  if (kept != checkBanks_.end()) {
    // Moves the bank found to the back, the most recently used place: a hit on B turns A B C D
    // into A C D B. The iterator then points at another bank, hence back().
    std::rotate(kept, kept + 1, checkBanks_.end());
    return checkBanks_.back().scorer;
  }
  std::vector<engine::SlopeBits> bits;
  for (size_t p = 0; p < patterns_.size(); ++p) {
    if (patterns >> p & 1) bits.push_back(patterns_[p].bits);
  }
  if (checkBanks_.size() == KEPT) checkBanks_.erase(checkBanks_.begin());
  checkBanks_.push_back({patterns, BlockScorer(std::move(bits))});
  return checkBanks_.back().scorer;
}

// Adds an entry even when no early event matches, so that confirms[i] stays paired with
// occurrences[i].
void Detector::confirmFinals(size_t firstNewOccurrence, Detections& detections) {
  for (size_t i = firstNewOccurrence; i < detections.occurrences.size(); ++i) {
    const Occurrence& o = detections.occurrences[i];
    detections.early.confirms.push_back(
        heard_.confirm(o.pattern, o.firstCandidateStart, o.lastCandidateStart));
  }
}

Detections Detector::finish() {
  Detections detections;
  finder_.finish(detections.occurrences);
  if (hearsEarly()) {
    // Has to come before withdrawAll, which empties the list that confirmations are drawn from.
    confirmFinals(0, detections);
    heard_.withdrawAll(detections.early.withdrawn);
  }
  checks_.clear();
  return detections;
}

Detections Detector::replacePatterns(std::vector<DetectorPattern> patterns) {
  std::vector<DetectorPattern> replacements = checked(std::move(patterns));
  // Each new pattern carries on the first old one like it that no other carries on.
  std::vector<std::optional<size_t>> continues(replacements.size());
  // Keeps duplicates apart: with old patterns A, B and new ones B, A, A, continues becomes {1, 0,
  // none}, and the second A starts afresh.
  std::vector<bool> taken(patterns_.size(), false);
  for (size_t p = 0; p < replacements.size(); ++p) {
    for (size_t old = 0; old < patterns_.size(); ++old) {
      if (!taken[old] && samePattern(replacements[p], patterns_[old])) {
        taken[old] = true;
        continues[p] = old;
        break;
      }
    }
  }
  // Built before any member changes, so that an exception here leaves the detector as it was.
  BlockScorer scorer(bankOf(replacements, early_));
  Detections detections;
  finder_.replace(thresholdsOf(replacements), continues, detections.occurrences);
  if (hearsEarly()) {
    // These occurrences carry old indexes, so they are matched before heard_ is renumbered.
    confirmFinals(0, detections);
    heard_.replace(soundLengths(replacements.size()), continues, detections.early.withdrawn);
  }
  checks_ = continuedChecks(checks_, continues);
  // The banks are looked up by masks of old indexes, which may now mean other patterns.
  checkBanks_.clear();
  leadUp_ = recurringProbes(replacements, early_);
  scorer_ = std::move(scorer);
  thresholds_ = thresholdsOf(replacements);
  patterns_ = std::move(replacements);
  return detections;
}

}  // namespace kelvarin::detect
