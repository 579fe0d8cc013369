// smoothSamples: three low-pass passes in one sweep, and for long buffers eight
// stretches of the sweep side by side in vector lanes.

#include <algorithm>
#include <array>
#include <cassert>
#include <vector>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "engine/slope_bits.hpp"

namespace kelvarin::engine {

namespace {

// One step of one pass: left is the value this pass already wrote at i - 1.
// The neighbour sum is at most 510, so nothing overflows and nothing clips.
template <typename T>
inline T smoothStep(T left, T centre, T right) {
  return ((left + right) >> 2) + (centre >> 1);
}

// The three passes run interleaved, pass 2 one sample behind pass 1 and pass 3 one
// behind pass 2 (each needs the previous pass's results at i and i + 1). Only pass 3
// writes, behind every read of the raw samples, so the three dependency chains
// overlap instead of queueing. Before the step at j: left1 is pass 1's result at
// j - 1, left2 pass 2's at j - 2, centre2 pass 1's at j - 1, left3 pass 3's at j - 3
// and centre3 pass 2's at j - 2.
template <typename T>
struct Pipeline {
  T left1, left2, centre2, left3, centre3;

  // Reads the raw samples at j and j + 1; returns pass 3's result at j - 2.
  T step(T at, T right) {
    left1 = smoothStep(left1, at, right);
    const T next2 = smoothStep(left2, centre2, left1);
    left3 = smoothStep(left3, centre3, next2);
    left2 = next2;
    centre2 = left1;
    centre3 = next2;
    return left3;
  }

  bool operator==(const Pipeline&) const = default;
};

using ScalarPipeline = Pipeline<unsigned>;

// Passes 1 at 1 and 2, pass 2 at 1: the state before the step at j = 3.
ScalarPipeline pipelineStart(const uint8_t* x) {
  const unsigned p1a = smoothStep<unsigned>(x[0], x[1], x[2]);
  const unsigned p1b = smoothStep<unsigned>(p1a, x[2], x[3]);
  const unsigned p2a = smoothStep<unsigned>(x[0], p1a, p1b);
  return {p1b, p2a, p1b, x[0], p2a};
}

// The steps at j = from .. n, each writing sample j - 2.
void pipelineSteps(ScalarPipeline& pipeline, uint8_t* x, unsigned from, unsigned n) {
  for (unsigned j = from; j <= n; ++j) {
    x[j - 2] = static_cast<uint8_t>(pipeline.step(x[j], x[j + 1]));
  }
}

// After the step at j = n: pass 2 at n and pass 3 at n - 1 and n, which read the raw
// sample n + 1 as right neighbour.
void pipelineEnd(ScalarPipeline& p, uint8_t* x, unsigned n) {
  const unsigned last = x[n + 1];
  p.left2 = smoothStep(p.left2, p.centre2, last);
  p.left3 = smoothStep(p.left3, p.centre3, p.left2);
  x[n - 1] = static_cast<uint8_t>(p.left3);
  p.left3 = smoothStep(p.left3, p.left2, last);
  x[n] = static_cast<uint8_t>(p.left3);
}

// Eight 16-bit lanes; every value of the passes stays below 2^10.
typedef uint16_t Lanes __attribute__((vector_size(16)));
constexpr unsigned STRETCHES = sizeof(Lanes) / sizeof(uint16_t);
// Shorter buffers are not worth splitting.
constexpr unsigned LEAST_STRETCHED = 1024;
constexpr unsigned WARM_UP = 64;

ScalarPipeline lane(const Pipeline<Lanes>& lanes, unsigned k) {
  return {lanes.left1[k], lanes.left2[k], lanes.centre2[k], lanes.left3[k], lanes.centre3[k]};
}

#if defined(__SSE2__)
// Rows of an 8 x 8 block of 16-bit values become its columns: pairs, then pairs
// of pairs, then halves interleaved.
void transpose(__m128i (&v)[8]) {
  const __m128i a0 = _mm_unpacklo_epi16(v[0], v[1]), a1 = _mm_unpackhi_epi16(v[0], v[1]);
  const __m128i a2 = _mm_unpacklo_epi16(v[2], v[3]), a3 = _mm_unpackhi_epi16(v[2], v[3]);
  const __m128i a4 = _mm_unpacklo_epi16(v[4], v[5]), a5 = _mm_unpackhi_epi16(v[4], v[5]);
  const __m128i a6 = _mm_unpacklo_epi16(v[6], v[7]), a7 = _mm_unpackhi_epi16(v[6], v[7]);
  // Columns 0-1, 2-3, 4-5 and 6-7 of rows 0-3, then of rows 4-7.
  const __m128i b0 = _mm_unpacklo_epi32(a0, a2), b1 = _mm_unpackhi_epi32(a0, a2);
  const __m128i b2 = _mm_unpacklo_epi32(a1, a3), b3 = _mm_unpackhi_epi32(a1, a3);
  const __m128i b4 = _mm_unpacklo_epi32(a4, a6), b5 = _mm_unpackhi_epi32(a4, a6);
  const __m128i b6 = _mm_unpacklo_epi32(a5, a7), b7 = _mm_unpackhi_epi32(a5, a7);
  v[0] = _mm_unpacklo_epi64(b0, b4);
  v[1] = _mm_unpackhi_epi64(b0, b4);
  v[2] = _mm_unpacklo_epi64(b1, b5);
  v[3] = _mm_unpackhi_epi64(b1, b5);
  v[4] = _mm_unpacklo_epi64(b2, b6);
  v[5] = _mm_unpackhi_epi64(b2, b6);
  v[6] = _mm_unpacklo_epi64(b3, b7);
  v[7] = _mm_unpackhi_epi64(b3, b7);
}
#endif

// rows[r][k] = x[start[k] + r] for r < count, eight rows at a time where it can.
void gatherLanes(const uint8_t* x, const std::array<unsigned, STRETCHES>& start, unsigned count,
                 Lanes* rows) {
  unsigned r = 0;
#if defined(__SSE2__)
  for (; r + 8 <= count; r += 8) {
    __m128i v[8];
    for (unsigned k = 0; k < STRETCHES; ++k) {
      v[k] = _mm_unpacklo_epi8(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(x + start[k] + r)),
                               _mm_setzero_si128());
    }
    transpose(v);
    for (unsigned i = 0; i < 8; ++i) __builtin_memcpy(&rows[r + i], &v[i], sizeof(Lanes));
  }
#endif
  for (; r < count; ++r) {
    for (unsigned k = 0; k < STRETCHES; ++k) rows[r][k] = x[start[k] + r];
  }
}

// x[at[k] + r] = rows[r][k] for r in [from, to), for every lane.
void scatterLanes(const Lanes* rows, unsigned from, unsigned to,
                  const std::array<unsigned, STRETCHES>& at, uint8_t* x) {
  unsigned r = from;
#if defined(__SSE2__)
  for (; r + 8 <= to; r += 8) {
    __m128i v[8];
    for (unsigned i = 0; i < 8; ++i) __builtin_memcpy(&v[i], &rows[r + i], sizeof(Lanes));
    transpose(v);
    for (unsigned k = 0; k < STRETCHES; ++k) {
      _mm_storel_epi64(reinterpret_cast<__m128i*>(x + at[k] + r), _mm_packus_epi16(v[k], v[k]));
    }
  }
#endif
  for (; r < to; ++r) {
    for (unsigned k = 0; k < STRETCHES; ++k) x[at[k] + r] = static_cast<uint8_t>(rows[r][k]);
  }
}

}  // namespace

namespace detail {

// Stretch k of the sweep runs in lane k: lane 0 from the exact start, every other
// lane from warmUp steps before its stretch, with the raw samples there as its guess
// of the passes' results. The passes forget where they started within a few dozen
// steps (each keeps a quarter of its left neighbour), so a lane's state as its
// stretch begins is then, almost always, the one the sweep from the left reaches
// there, and from equal states equal results follow. That is checked for every
// stretch: where the states differ, the sweep does that stretch one sample at a time
// from the exact state. Every lane runs the same number of steps; lane k ends where
// lane k + 1's stretch begins, and lane 7 reaches j = n a little before the others
// end (its further steps run on zeros and are not used).
void smoothSamplesInStretches(std::span<uint8_t> buffer, uint16_t innerCount, unsigned warmUp) {
  const unsigned n = innerCount;
  uint8_t* x = buffer.data();
  // The sweep's steps are j = 3 .. n, the step at j giving sample j - 2. Lane 0 takes
  // j = 3 .. 2 + steps, lane k >= 1 j = start[k] .. start[k] + steps - 1 with
  // start[k] = begin[k] + 2 - warmUp: its samples begin[k] .. begin[k + 1] - 1 come
  // after its first warmUp steps.
  const unsigned steps = (n - 2 + (STRETCHES - 1) * warmUp + STRETCHES - 1) / STRETCHES;
  std::array<unsigned, STRETCHES + 1> begin{};
  std::array<unsigned, STRETCHES> start{};
  begin[0] = 1;
  start[0] = 3;
  begin[1] = steps + 1;
  for (unsigned k = 1; k < STRETCHES; ++k) {
    start[k] = begin[k] + 2 - warmUp;
    begin[k + 1] = begin[k] + steps - warmUp;
  }
  begin[STRETCHES] = n + 1;
  // Lane 7 has done its last real step (j = n) after this many steps.
  const unsigned lastSteps = n - start[STRETCHES - 1] + 1;
  assert(warmUp <= lastSteps && lastSteps <= steps);

  // The raw samples of each lane side by side: row r holds x[start[k] + r]. Rows past
  // lane 7's end hold zeros, whose results are never used.
  thread_local std::vector<Lanes> raw, smoothed;
  raw.resize(steps + 1);
  smoothed.resize(steps);
  // Lane 7's rows run out first.
  const unsigned commonRows = n + 2 - start[STRETCHES - 1];
  gatherLanes(x, start, commonRows, raw.data());
  for (unsigned r = commonRows; r <= steps; ++r) {
    for (unsigned k = 0; k < STRETCHES; ++k) {
      raw[r][k] = start[k] + r <= n + 1 ? x[start[k] + r] : 0;
    }
  }

  const ScalarPipeline exactStart = pipelineStart(x);
  Pipeline<Lanes> lanes{};
  for (unsigned k = 0; k < STRETCHES; ++k) {
    const unsigned j = start[k];
    const ScalarPipeline guess =
        k == 0 ? exactStart : ScalarPipeline{x[j - 1], x[j - 2], x[j - 1], x[j - 3], x[j - 2]};
    lanes.left1[k] = static_cast<uint16_t>(guess.left1);
    lanes.left2[k] = static_cast<uint16_t>(guess.left2);
    lanes.centre2[k] = static_cast<uint16_t>(guess.centre2);
    lanes.left3[k] = static_cast<uint16_t>(guess.left3);
    lanes.centre3[k] = static_cast<uint16_t>(guess.centre3);
  }
  auto run = [&](unsigned from, unsigned to) {
    for (unsigned r = from; r < to; ++r) smoothed[r] = lanes.step(raw[r], raw[r + 1]);
  };
  run(0, warmUp);
  const Pipeline<Lanes> stretchStarts = lanes;
  run(warmUp, lastSteps);
  ScalarPipeline last = lane(lanes, STRETCHES - 1);
  run(lastSteps, steps);

  // Where a lane did not reach the state the sweep has where its stretch begins, the
  // sweep does that stretch one sample at a time, and the next lane is checked
  // against the state it ends with.
  auto stretchEnd = [&](unsigned k) { return k + 1 < STRETCHES ? begin[k + 1] : n - 1; };
  auto laneEnd = [&](unsigned k) { return k + 1 < STRETCHES ? lane(lanes, k) : last; };
  unsigned good = 1;
  while (good < STRETCHES && lane(stretchStarts, good) == lane(lanes, good - 1)) ++good;
  if (good == STRETCHES) {
    // Result r of lane k is sample start[k] - 2 + r: lane 0's first warmUp ones and
    // lanes 0..6's after lane 7's last one one lane at a time, all between together.
    std::array<unsigned, STRETCHES> at{};
    for (unsigned k = 0; k < STRETCHES; ++k) at[k] = start[k] - 2;
    for (unsigned r = 0; r < warmUp; ++r) x[at[0] + r] = static_cast<uint8_t>(smoothed[r][0]);
    scatterLanes(smoothed.data(), warmUp, lastSteps, at, x);
    for (unsigned k = 0; k + 1 < STRETCHES; ++k) {
      for (unsigned r = lastSteps; r < steps; ++r) {
        x[at[k] + r] = static_cast<uint8_t>(smoothed[r][k]);
      }
    }
  } else {
    ScalarPipeline sweep = exactStart;
    for (unsigned k = 0; k < STRETCHES; ++k) {
      if (k == 0 || lane(stretchStarts, k) == sweep) {
        for (unsigned i = begin[k]; i < stretchEnd(k); ++i) {
          x[i] = static_cast<uint8_t>(smoothed[i + 2 - start[k]][k]);
        }
        sweep = laneEnd(k);
      } else {
        pipelineSteps(sweep, x, begin[k] + 2, stretchEnd(k) + 1);
      }
    }
    last = sweep;
  }
  pipelineEnd(last, x, n);
}

}  // namespace detail

void smoothSamples(std::span<uint8_t> buffer, uint16_t innerCount) {
  assert(buffer.size() >= static_cast<size_t>(innerCount) + 2);
  uint8_t* x = buffer.data();
  const unsigned n = innerCount;
  if (n < 3) {
    for (int pass = 0; pass < 3; ++pass) {
      for (unsigned i = 1; i <= n; ++i) {
        x[i] = static_cast<uint8_t>(smoothStep<unsigned>(x[i - 1], x[i], x[i + 1]));
      }
    }
    return;
  }
  if (n >= LEAST_STRETCHED) {
    detail::smoothSamplesInStretches(buffer, innerCount, WARM_UP);
    return;
  }
  ScalarPipeline pipeline = pipelineStart(x);
  pipelineSteps(pipeline, x, 3, n);
  pipelineEnd(pipeline, x, n);
}

}  // namespace kelvarin::engine
