/*
 * Runs extra first stages whose start frames are staggered, and keeps second-stage verdicts so
 * that an equal candidate can reuse one. Each stage counts frames from its own start, so
 * candidates are shifted into the stream's count on the way out, and only then can the cache
 * compare them.
 */
#include "detect/spectrum/early_probes.hpp"

#include <algorithm>

namespace kelvarin::detect::spectrum {

namespace {

// Leaves out the score, which may differ in its last bits between first stages.
bool sameCandidate(const Candidate& a, const Candidate& b) {
  return a.pattern == b.pattern && a.frame == b.frame && a.templ == b.templ &&
         a.background == b.background;
}

}  // namespace

EarlyProbes::EarlyProbes(const std::vector<const TemplateBank*>& banks, int64_t firstFrame)
    : firstFrame_(firstFrame) {
  for (size_t k = 1; k < BLOCK_FRAMES / PROBE_HOP_FRAMES; ++k) {
    probes_.push_back({std::make_unique<FirstStage>(banks),
                       firstFrame + static_cast<int64_t>(k * PROBE_HOP_FRAMES)});
  }
}

EarlyProbes::~EarlyProbes() = default;

void EarlyProbes::addFrame(int64_t frame, const BandPowers& powers,
                           std::vector<Candidate>& candidates) {
  for (Probe& probe : probes_) {
    if (frame < probe.from) continue;
    const size_t before = candidates.size();
    probe.stage->addFrame(powers, candidates);
    for (size_t i = before; i < candidates.size(); ++i) candidates[i].frame += probe.from;
  }
}

// With firstFrame 0, 40 frames added give 64; exactly 32 also give 64, as that block is already
// complete.
int64_t EarlyProbes::nextBlockEnd(int64_t framesAdded) const {
  const auto hop = static_cast<int64_t>(PROBE_HOP_FRAMES);
  const int64_t done = std::max<int64_t>(framesAdded - firstFrame_, 0);
  return firstFrame_ + (done / hop + 1) * hop;
}

const Verdict* VerdictCache::find(const Candidate& candidate) const {
  for (const Entry& entry : entries_) {
    if (sameCandidate(entry.candidate, candidate)) return &entry.verdict;
  }
  return nullptr;
}

void VerdictCache::add(const Candidate& candidate, const Verdict& verdict) {
  entries_.push_back({candidate, verdict});
}

void VerdictCache::forgetBefore(int64_t frame) {
  std::erase_if(entries_, [frame](const Entry& entry) { return entry.candidate.frame < frame; });
}

}  // namespace kelvarin::detect::spectrum
