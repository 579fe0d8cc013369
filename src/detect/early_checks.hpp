#pragma once

// How the slope method hears a sound early (see early_events.hpp). A block's values
// come when the block is whole, up to 3 s after the sound in it ended; scoring the
// stream again at short hops would cost a kernel run per hop. Instead:
//
// - Probes: for each pattern, a bank entry that is the pattern's first PROBE_SAMPLES
//   slope bits at its end and fixed noise before them, run beside the patterns over
//   every block (so it shares the block's forward transform). A sound that has begun
//   and will end in the next block shows as the probe's peak: it says where the sound
//   will end.
// - Checks: once the stream has reached that end, the 3 seconds that end there are
//   scored with the patterns whose probes saw the sound coming, from the slope bits
//   of the last two blocks and of the block under way. Their values decide the early
//   event.
//
// A sound that ends in the last PROBE_SAMPLES of a block is heard from the block's
// own values, as soon as the block is whole.

#include <cstdint>
#include <span>
#include <vector>

#include "detect/block_scorer.hpp"
#include "engine/slope_bits.hpp"

namespace kelvarin::detect {

// A third of a second: how long after its end a sound is heard at most when the
// probe cannot see it coming, and how much of its beginning a probe compares.
inline constexpr size_t PROBE_SAMPLES = 2048;
// Checks are made at this grid within a block, a device period, so that forecasts
// that lie close together share one.
inline constexpr size_t CHECK_GRID_SAMPLES = 256;
// A quarter of a second: before the end a probe sees, checks at this step as well. A
// sound that repeats within itself (a phone ringing twice) shows its beginning a
// second time, and the probe's peak may be that one, later than the sound's own end.
// Only a pattern whose beginning recurs so within it is checked so (probeRecurs).
inline constexpr size_t LEAD_STEP_SAMPLES = 1536;
// Beyond this many checks in a block (a stream that looks like many patterns at once)
// the rest wait for the block's own values.
inline constexpr size_t MOST_CHECKS_PER_BLOCK = 16;

// The probe of a pattern (see above).
engine::SlopeBits probeOf(const engine::SlopeBits& pattern);

// Whether the pattern's probe can peak on a later part of the pattern's own sound: its
// first PROBE_SAMPLES recur LEAD_STEP_SAMPLES or more after its start, as closely as
// the probe needs to forecast a sound (planChecks' bar for the threshold).
bool probeRecurs(const engine::SlopeBits& pattern, uint16_t threshold);

// One check: where in the block (from its start) the 3 s to score end, and the
// patterns to score them with (bit p: pattern p; a detection has at most 64).
struct EarlyCheck {
  size_t offset = 0;
  uint64_t patterns = 0;
  friend bool operator==(const EarlyCheck&, const EarlyCheck&) = default;
};

// Where in the next block the checks go, ascending: offsets that are multiples of
// CHECK_GRID_SAMPLES, whose 3 s before them hold the sound a probe sees coming, and,
// for the patterns in leadUp (bit p: pattern p; those whose probe recurs), every
// LEAD_STEP_SAMPLES before that.
// probes[p] and sums[p]: pattern p's probe in the block just scored, which ends at
// nextBlockStart.
std::vector<EarlyCheck> planChecks(std::span<const PatternScore> probes,
                                   std::span<const uint32_t> sums,
                                   std::span<const uint16_t> thresholds, uint64_t leadUp,
                                   int64_t nextBlockStart);

// The two halves of the live stream for the 3 seconds that end `bits` samples (a
// multiple of 16) into block b, from the slope bits of blocks b - 2 and b - 1 and the
// first bits of block b (blockPrefixSlopeBits).
void streamEndingWithin(const engine::SlopeBits& twoBefore, const engine::SlopeBits& before,
                        const engine::SlopeBits& prefix, size_t bits, engine::SlopeBits& older,
                        engine::SlopeBits& newest);

}  // namespace kelvarin::detect
