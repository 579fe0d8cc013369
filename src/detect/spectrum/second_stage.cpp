#include "detect/spectrum/second_stage.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <deque>

#include "detect/spectrum/resampling.hpp"
#include "detect/spectrum/templates.hpp"

namespace kelvarin::detect::spectrum {

namespace {

constexpr size_t FFT_SIZE = 2048;
constexpr double COARSE_STEP = 0.004;
constexpr double FINE_STEP = 0.001;
constexpr int FINE_STEPS_EACH_SIDE = 3;
// How far below the score that counts a coarse score may lie and still be refined.
constexpr double NEAR_ENOUGH = 0.35;
// The share of the candidate's power that the background floors must make up for the
// check to flatten the background: below it the sound stands clear of the noise, and
// flattening would only take out bands the pattern lives in (a babble's, a music's).
constexpr double NOISY_SHARE = 0.3;
// The slowest speed any check tries, for the samples it needs.
constexpr double SLOWEST = 1 - MOST_SPEED_CHANGE - 0.005;

// The drift that half a fine step makes at a piece's offset, and a sample more.
int64_t slipAt(size_t offset) {
  return 1 + static_cast<int64_t>(std::ceil(FINE_STEP / 2 * static_cast<double>(offset)));
}

int64_t lengthAt(const PatternSound& pattern, double speed) {
  return static_cast<int64_t>(
             std::floor(static_cast<double>(pattern.waveform.size() - 1) / speed)) +
         1;
}

int64_t longestLength(const PatternSound& pattern) {
  return static_cast<int64_t>(std::ceil(static_cast<double>(pattern.waveform.size()) / SLOWEST)) +
         1;
}

// Where to cut a pattern's pieces into parts of about equal energy: up to three
// parts, each with a sixth of the energy at least; returns the first piece of each
// part and the end.
std::vector<size_t> partsOf(const std::vector<double>& pieceEnergy) {
  double total = 0;
  for (const double e : pieceEnergy) total += e;
  for (size_t parts = 3; parts > 1; --parts) {
    std::vector<size_t> cuts{0};
    double before = 0;
    size_t next = 1;
    for (size_t k = 0; k < pieceEnergy.size() && next < parts; ++k) {
      const double after = before + pieceEnergy[k];
      const double goal = total * static_cast<double>(next) / static_cast<double>(parts);
      if (after >= goal) {
        // Cut before or after this piece, whichever lies nearer the goal.
        cuts.push_back(goal - before < after - goal && k > cuts.back() ? k : k + 1);
        ++next;
      }
      before = after;
    }
    cuts.push_back(pieceEnergy.size());
    bool even = cuts.size() == parts + 1;
    for (size_t part = 0; even && part < parts; ++part) {
      double energy = 0;
      for (size_t k = cuts[part]; k < cuts[part + 1]; ++k) energy += pieceEnergy[k];
      even = energy >= total / 6;
    }
    if (even) return cuts;
  }
  return {0, pieceEnergy.size()};
}

// |spectrum[i]|², written out as the energies have always summed it.
float binPower(const std::vector<std::complex<float>>& spectrum, size_t i) {
  const float* x = reinterpret_cast<const float*>(spectrum.data());
  return x[2 * i] * x[2 * i] + x[2 * i + 1] * x[2 * i + 1];
}

// out = input x conj(pattern), written out (std::complex's operator* guards against
// infinities at a cost the plain formula does not have).
void crossSpectrum(const std::vector<std::complex<float>>& input,
                   const std::vector<std::complex<float>>& pattern,
                   std::span<std::complex<float>> out) {
  const float* x = reinterpret_cast<const float*>(input.data());
  const float* p = reinterpret_cast<const float*>(pattern.data());
  float* o = reinterpret_cast<float*>(out.data());
  for (size_t i = 0; i < 2 * out.size(); i += 2) {
    o[i] = x[i] * p[i] + x[i + 1] * p[i + 1];
    o[i + 1] = x[i + 1] * p[i] - x[i] * p[i + 1];
  }
}

// out[i] = max of in[i .. i + 2 * slip], a window sliding along: from the running
// maxima within blocks of the window's width, forward and backward (van Herk, Gil and
// Werman), two passes whatever the width.
void slidingMax(std::span<const float> in, int64_t slip, std::vector<float>& head,
                std::vector<float>& tail, std::vector<float>& out) {
  const auto width = static_cast<size_t>(2 * slip + 1);
  const size_t n = in.size();
  out.resize(n - width + 1);
  head.resize(n);
  tail.resize(n);
  for (size_t start = 0; start < n; start += width) {
    const size_t end = std::min(start + width, n);
    head[start] = in[start];
    for (size_t i = start + 1; i < end; ++i) head[i] = std::max(head[i - 1], in[i]);
    tail[end - 1] = in[end - 1];
    for (size_t i = end - 1; i-- > start;) tail[i] = std::max(tail[i + 1], in[i]);
  }
  // The window from i holds the end of i's block and the start of the next.
  for (size_t i = 0; i < out.size(); ++i) out[i] = std::max(tail[i], head[i + width - 1]);
}

// The coarse speeds verify tries for a pattern: over the whole range, in steps no
// wider than half its templates'.
std::vector<double> coarseSpeedsOf(const PatternSound& pattern) {
  const double halfRange = MOST_SPEED_CHANGE + FINE_STEP;
  const double coarseStep =
      pattern.bank.speedStep > 0 ? std::min(COARSE_STEP, pattern.bank.speedStep / 2) : COARSE_STEP;
  const double low = std::max(SLOWEST, 1.0 - halfRange);
  const double high = std::min(2 - SLOWEST, 1.0 + halfRange);
  const int coarse = static_cast<int>(std::floor((high - low) / coarseStep));
  const double coarseFirst = low + (high - low - coarse * coarseStep) / 2;
  std::vector<double> speeds;
  for (int i = 0; i <= coarse; ++i) speeds.push_back(coarseFirst + i * coarseStep);
  return speeds;
}

}  // namespace

SecondStage::SecondStage() : fft_(FFT_SIZE) {}

int64_t SecondStage::samplesNeededAfter(const PatternSound& pattern, double /*firstStageSpeed*/) {
  const int64_t length = longestLength(pattern);
  return length + PIECE_SAMPLES + SEARCH_SAMPLES + slipAt(static_cast<size_t>(length)) + 2;
}

// Weights per bin that flatten the background within the bands: each band's floor taken out, but no
// band lifted above the median band (a band the channel left empty stays empty rather
// than filled with its leftovers). Between band centres the weights run smoothly.
void SecondStage::weighBy(const BandPowers& background) {
  BandPowers sorted = background;
  std::sort(sorted.begin(), sorted.end());
  const float median = std::max(sorted[BAND_COUNT / 2], ABSOLUTE_FLOOR);
  std::array<double, BAND_COUNT> logWeight{}, centre{};
  const auto& bins = bandBins();
  for (size_t b = 0; b < BAND_COUNT; ++b) {
    logWeight[b] = -0.5 * std::log(std::max(background[b], median) / median);
    // In bins of the second stage's transform, which is four times the frames'.
    centre[b] = 0.5 * static_cast<double>(bins[b] + bins[b + 1] - 1) * FFT_SIZE / FRAME_SAMPLES;
  }
  weights_.resize(FFT_SIZE / 2 + 1);
  size_t b = 0;
  for (size_t i = 0; i < weights_.size(); ++i) {
    const auto at = static_cast<double>(i);
    while (b + 1 < BAND_COUNT && centre[b + 1] <= at) ++b;
    double log = logWeight[b];
    if (at > centre[b] && b + 1 < BAND_COUNT) {
      const double t = (at - centre[b]) / (centre[b + 1] - centre[b]);
      log = (1 - t) * logWeight[b] + t * logWeight[b + 1];
    }
    weights_[i] = static_cast<float>(std::exp(log));
  }
  // Nothing below the lowest band or above the highest, as in the first stage: a
  // recording's drift and rumble below 100 Hz can outweigh everything else.
  const size_t low = bins[0] * FFT_SIZE / FRAME_SAMPLES,
               high = bins[BAND_COUNT] * FFT_SIZE / FRAME_SAMPLES;
  for (size_t i = 0; i < weights_.size(); ++i) {
    if (i < low || i >= high) weights_[i] = 0;
  }
}

// Filters `samples` by the weights in place, block by block (overlap-add; the
// weights' response is short next to the half block either side of each).
void SecondStage::whiten(std::vector<float>& samples) {
  constexpr size_t BLOCK = FFT_SIZE / 2, MARGIN = FFT_SIZE / 4;
  std::vector<float> out(samples.size() + FFT_SIZE, 0.0f);
  for (size_t start = 0; start < samples.size(); start += BLOCK) {
    std::span<float> time = fft_.time();
    std::fill(time.begin(), time.end(), 0.0f);
    const size_t count = std::min(BLOCK, samples.size() - start);
    std::copy_n(samples.begin() + static_cast<std::ptrdiff_t>(start), count,
                time.begin() + static_cast<std::ptrdiff_t>(MARGIN));
    fft_.forward();
    std::span<std::complex<float>> spectrum = fft_.frequency();
    for (size_t i = 0; i < spectrum.size(); ++i) spectrum[i] *= weights_[i] / FFT_SIZE;
    fft_.inverse();
    // Output sample j of the block lies at start + j - MARGIN; the first MARGIN of the
    // whole stretch have no room before it and are dropped.
    for (size_t j = 0; j < FFT_SIZE; ++j) {
      const size_t at = start + j;
      if (at >= MARGIN && at - MARGIN < samples.size()) out[at - MARGIN] += fft_.time()[j];
    }
  }
  std::copy_n(out.begin(), samples.size(), samples.begin());
}

// The sound played at one speed and its pieces' spectra.
void SecondStage::playedAt(const PatternSound& pattern, double speed, PlayedPieces& played) {
  playedFromOversampled(pattern.oversampledWaveform, pattern.waveform.size(), speed, sound_);
  played.speed = speed;
  played.length = sound_.size();
  const size_t pieces = (sound_.size() + PIECE_SAMPLES - 1) / PIECE_SAMPLES;
  played.spectra.resize(pieces);
  for (size_t k = 0; k < pieces; ++k) {
    const size_t offset = k * PIECE_SAMPLES;
    const size_t count = std::min(PIECE_SAMPLES, sound_.size() - offset);
    std::span<float> time = fft_.time();
    std::fill(time.begin(), time.end(), 0.0f);
    std::copy_n(sound_.begin() + static_cast<std::ptrdiff_t>(offset), count, time.begin());
    fft_.forward();
    played.spectra[k].assign(fft_.frequency().begin(), fft_.frequency().end());
  }
}

std::vector<PlayedPieces> SecondStage::coarsePiecesOf(const PatternSound& pattern) {
  std::vector<PlayedPieces> all;
  weighBy(BandPowers{});
  for (const double speed : coarseSpeedsOf(pattern)) {
    PlayedPieces& played = all.emplace_back();
    playedAt(pattern, speed, played);
    energiesOf(played, played.spectra.size(), played.flatEnergy);
    // Weighed once here rather than for each candidate on a quiet background. Any
    // background's weights are 1 or 0 where these are (0 outside the bands, 1 within),
    // so the product with them is the same, bit for bit, as from the bare spectra.
    for (std::vector<std::complex<float>>& spectrum : played.spectra) {
      for (size_t i = 0; i < spectrum.size(); ++i) spectrum[i] *= weights_[i];
    }
    played.flattened = true;
    played.magnitudes.resize(played.spectra.size());
    for (size_t k = 0; k < played.spectra.size(); ++k) {
      const std::vector<std::complex<float>>& spectrum = played.spectra[k];
      played.magnitudes[k].resize(spectrum.size());
      for (size_t i = 0; i < spectrum.size(); ++i) {
        played.magnitudes[k][i] = std::sqrt(binPower(spectrum, i));
      }
    }
  }
  return all;
}

// The energy each piece has once whitened as the input is (Parseval over the one-sided
// spectrum: the bins between the ends count twice), in four sums that run side by side.
void SecondStage::weighPieces(const PlayedPieces& played) {
  const size_t pieces = std::min(played.spectra.size(), inputSpectra_.size());
  if (flat_ && played.flatEnergy.size() == pieces) {
    pieceEnergy_ = played.flatEnergy;
    return;
  }
  energiesOf(played, pieces, pieceEnergy_);
}

void SecondStage::energiesOf(const PlayedPieces& played, size_t pieces,
                             std::vector<double>& pieceEnergy) {
  pieceEnergy.assign(pieces, 0.0);
  const size_t bins = weights_.size();
  squaredWeights_.resize(bins);
  for (size_t i = 0; i < bins; ++i) squaredWeights_[i] = weights_[i] * weights_[i];
  const auto sum = [&](const auto& powerAt) {
    const auto at = [&](size_t i) { return double{powerAt(i) * squaredWeights_[i]}; };
    double s0 = 0, s1 = 0, s2 = 0, s3 = 0;
    size_t i = 1;
    for (; i + 4 < bins; i += 4) {
      s0 += at(i);
      s1 += at(i + 1);
      s2 += at(i + 2);
      s3 += at(i + 3);
    }
    for (; i + 1 < bins; ++i) s0 += at(i);
    return (2 * ((s0 + s1) + (s2 + s3)) + at(0) + at(bins - 1)) / FFT_SIZE;
  };
  for (size_t k = 0; k < pieces; ++k) {
    const std::vector<std::complex<float>>& spectrum = played.spectra[k];
    pieceEnergy[k] = sum([&](size_t i) { return binPower(spectrum, i); });
  }
}

// Piece k whitened as the input is: as prepared on a quiet background, else in whitened_.
const std::vector<std::complex<float>>& SecondStage::whitenedPiece(const PlayedPieces& played,
                                                                   size_t k) {
  const std::vector<std::complex<float>>& spectrum = played.spectra[k];
  if (flat_ && played.flattened) return spectrum;
  whitened_.resize(spectrum.size());
  for (size_t i = 0; i < spectrum.size(); ++i) whitened_[i] = spectrum[i] * weights_[i];
  return whitened_;
}

double SecondStage::scoreAt(const PlayedPieces& played, int64_t candidateStart, double hopeless,
                            int64_t* bestLag) {
  weighPieces(played);
  const std::vector<double>& pieceEnergy = pieceEnergy_;
  double patternEnergy = 0;
  for (const double e : pieceEnergy) patternEnergy += e;
  // The pattern in parts of about equal energy, cut between pieces: a look-alike that
  // shares some of a sound (the first notes of a chime) fails in another part, and
  // the weakest part's score is the sound's.
  const std::vector<size_t> cuts = partsOf(pieceEnergy);
  const size_t parts = cuts.size() - 1;
  std::vector<double> partEnergy(parts, 0.0);
  for (size_t part = 0; part < parts; ++part) {
    for (size_t k = cuts[part]; k < cuts[part + 1]; ++k) partEnergy[part] += pieceEnergy[k];
  }
  const auto length = static_cast<int64_t>(played.length);
  const auto energyOf = [&](int64_t from, int64_t to) {
    return std::max(energy_[static_cast<size_t>(to)] - energy_[static_cast<size_t>(from)], 0.0);
  };
  // Each part's score at every lag, once it is correlated; a lag's score is the
  // weakest part's.
  partScores_.resize(parts);
  std::vector<size_t> done;
  const auto best = [&] {
    double most = -1;
    for (size_t i = 0; i < 2 * SEARCH_SAMPLES + 1; ++i) {
      double score = 2;
      for (const size_t part : done) score = std::min(score, partScores_[part][i]);
      if (score > most) {
        most = score;
        *bestLag = static_cast<int64_t>(i) - SEARCH_SAMPLES;
      }
    }
    return most;
  };
  // The smallest parts first: a candidate that is no match shows it soonest there.
  std::vector<size_t> order(parts);
  for (size_t part = 0; part < parts; ++part) order[part] = part;
  std::stable_sort(order.begin(), order.end(), [&](size_t a, size_t b) {
    return cuts[a + 1] - cuts[a] < cuts[b + 1] - cuts[b];
  });
  std::vector<double> sum;
  for (const size_t part : order) {
    sum.assign(2 * SEARCH_SAMPLES + 1, 0.0);
    for (size_t k = cuts[part]; k < cuts[part + 1]; ++k) {
      if (pieceEnergy[k] <= 1e-6 * patternEnergy) continue;
      crossSpectrum(inputSpectra_[k], whitenedPiece(played, k), fft_.frequency());
      fft_.inverse();
      const int64_t slip = slips_[k];
      const auto span = static_cast<size_t>(2 * (SEARCH_SAMPLES + slip) + 1);
      correlation_.assign(fft_.time().begin(),
                          fft_.time().begin() + static_cast<std::ptrdiff_t>(span));
      slidingMax(correlation_, slip, slidingHead_, slidingTail_, slipped_);
      for (size_t i = 0; i < sum.size(); ++i) sum[i] += slipped_[i];
    }
    std::vector<double>& scores = partScores_[part];
    scores.resize(sum.size());
    for (int64_t lag = -SEARCH_SAMPLES; lag <= SEARCH_SAMPLES; ++lag) {
      const int64_t from = candidateStart + lag - inputFrom_;
      const auto i = static_cast<size_t>(lag + SEARCH_SAMPLES);
      const int64_t begin = from + static_cast<int64_t>(cuts[part] * PIECE_SAMPLES);
      const int64_t end =
          std::min(from + static_cast<int64_t>(cuts[part + 1] * PIECE_SAMPLES), from + length);
      const double denominator = std::sqrt(energyOf(begin, end) * partEnergy[part]);
      scores[i] = denominator > 1e-12 ? sum[i] / FFT_SIZE / denominator : 0.0;
    }
    done.push_back(part);
    if (done.size() < parts) {
      const double bound = best();
      if (bound < hopeless) return bound;
    }
  }
  return best();
}

double SecondStage::refinedStart(const PlayedPieces& played, int64_t candidateStart, int64_t lag) {
  // Each piece's correlation at every lag; c[j] holds lag j - SEARCH_SAMPLES - slip.
  const size_t pieces = std::min(played.spectra.size(), inputSpectra_.size());
  pieceCorrelations_.resize(pieces);
  for (size_t k = 0; k < pieces; ++k) {
    crossSpectrum(inputSpectra_[k], whitenedPiece(played, k), fft_.frequency());
    fft_.inverse();
    const auto span = static_cast<size_t>(2 * (SEARCH_SAMPLES + slips_[k]) + 1);
    pieceCorrelations_[k].assign(fft_.time().begin(),
                                 fft_.time().begin() + static_cast<std::ptrdiff_t>(span));
  }
  // The lag the pieces agree on without slipping, near the one the search found (its
  // slips blur a high tone's cycles, so it knows the lag only to the tone's envelope),
  // in the polarity that agrees best.
  int64_t common = lag, turnedCommon = lag;
  double most = -HUGE_VAL, least = HUGE_VAL;
  for (int64_t at = -SEARCH_SAMPLES + 1; at < SEARCH_SAMPLES; ++at) {
    double sum = 0;
    for (size_t k = 0; k < pieces; ++k) {
      sum += pieceCorrelations_[k][static_cast<size_t>(at + SEARCH_SAMPLES + slips_[k])];
    }
    if (sum > most) {
      most = sum;
      common = at;
    }
    if (sum < least) {
      least = sum;
      turnedCommon = at;
    }
  }
  // The sound may have come turned over (a telephone line's band filter, a speaker
  // wired the other way): then its own lag is where the sum is most negative, and the
  // positive peak nearest lies a period of the sound away.
  if (-least > most) {
    common = turnedCommon;
    for (auto& c : pieceCorrelations_) {
      for (float& value : c) value = -value;
    }
  }
  // Each piece's own best lag near the common one, to a fraction of a sample.
  double sw = 0, so = 0, sl = 0, soo = 0, sol = 0;
  size_t used = 0;
  for (size_t k = 0; k < pieces; ++k) {
    const size_t offset = k * PIECE_SAMPLES;
    const std::vector<float>& c = pieceCorrelations_[k];
    const int64_t slip = slips_[k];
    const int64_t centre = common + SEARCH_SAMPLES + slip;
    const int64_t reach = std::min(slip, SEARCH_SAMPLES + slip - std::abs(common) - 1);
    int64_t best = centre;
    for (int64_t j = centre - reach; j <= centre + reach; ++j) {
      if (c[static_cast<size_t>(j)] > c[static_cast<size_t>(best)]) best = j;
    }
    const double peak = c[static_cast<size_t>(best)];
    if (peak <= 0 || best == 0 || best + 1 >= static_cast<int64_t>(c.size())) continue;
    const double before = c[static_cast<size_t>(best - 1)],
                 after = c[static_cast<size_t>(best + 1)];
    const double curvature = before - 2 * peak + after;
    const double fraction =
        curvature < 0 ? std::clamp(0.5 * (before - after) / curvature, -0.5, 0.5) : 0;
    const double pieceLag = static_cast<double>(best - SEARCH_SAMPLES - slip) + fraction;
    const double o = static_cast<double>(offset);
    sw += peak;
    so += peak * o;
    sl += peak * pieceLag;
    soo += peak * o * o;
    sol += peak * o * pieceLag;
    ++used;
  }
  if (used == 0) return static_cast<double>(candidateStart + common);
  // The line through the pieces' lags, read at the sound's first sample.
  const double spread = sw * soo - so * so;
  const double intercept =
      used >= 2 && spread > 1e-9 * sw * soo ? (sl * soo - so * sol) / spread : sl / sw;
  return static_cast<double>(candidateStart) + intercept;
}

// At least the score of the coarse search at each speed (in speedBounds_), what it
// settles for too when it leaves a speed early, and the most of them: every lag's
// score at a speed is at most its first part's (the
// smallest, scoreAt's order), and each piece's correlation at most the sum of its
// bins' magnitude products (the inverse transform adds them up in some phase).
double SecondStage::boundOfScore(const PatternSound& pattern, int64_t candidateStart) {
  // The input's magnitudes, weighed, of the pieces some first part holds.
  inputMagnitudes_.resize(inputSpectra_.size());
  for (std::vector<float>& magnitudes : inputMagnitudes_) magnitudes.clear();
  const auto inputMagnitudes = [&](size_t k) -> const std::vector<float>& {
    std::vector<float>& magnitudes = inputMagnitudes_[k];
    if (magnitudes.empty()) {
      const std::vector<std::complex<float>>& spectrum = inputSpectra_[k];
      magnitudes.resize(spectrum.size());
      for (size_t i = 0; i < spectrum.size(); ++i) {
        magnitudes[i] = std::sqrt(binPower(spectrum, i)) * weights_[i];
      }
    }
    return magnitudes;
  };
  const auto energyOf = [&](int64_t from, int64_t to) {
    return std::max(energy_[static_cast<size_t>(to)] - energy_[static_cast<size_t>(from)], 0.0);
  };
  speedBounds_.clear();
  for (const PlayedPieces& played : pattern.coarsePieces) {
    weighPieces(played);
    const std::vector<size_t> cuts = partsOf(pieceEnergy_);
    size_t first = 0;
    for (size_t part = 1; part + 1 < cuts.size(); ++part) {
      if (cuts[part + 1] - cuts[part] < cuts[first + 1] - cuts[first]) first = part;
    }
    double numerator = 0, patternEnergy = 0;
    for (size_t k = cuts[first]; k < cuts[first + 1]; ++k) {
      patternEnergy += pieceEnergy_[k];
      const std::vector<float>& input = inputMagnitudes(k);
      const float* x = input.data();
      const float* p = played.magnitudes[k].data();
      const size_t bins = input.size();
      // In eight sums side by side, in single precision: the margin below covers
      // their rounding many times over.
      std::array<float, 8> sums{};
      size_t i = 1;
      for (; i + 8 < bins; i += 8) {
        for (size_t j = 0; j < 8; ++j) sums[j] += x[i + j] * p[i + j];
      }
      double sum = 0;
      for (; i + 1 < bins; ++i) sum += double{x[i]} * p[i];
      for (const float part : sums) sum += part;
      numerator += 2 * sum + double{x[0]} * p[0] + double{x[bins - 1]} * p[bins - 1];
    }
    // The least energy the input has under that part at any lag.
    const auto length = static_cast<int64_t>(played.length);
    double inputEnergy = HUGE_VAL;
    for (int64_t lag = -SEARCH_SAMPLES; lag <= SEARCH_SAMPLES; ++lag) {
      const int64_t from = candidateStart + lag - inputFrom_;
      const int64_t begin = from + static_cast<int64_t>(cuts[first] * PIECE_SAMPLES);
      const int64_t end =
          std::min(from + static_cast<int64_t>(cuts[first + 1] * PIECE_SAMPLES), from + length);
      inputEnergy = std::min(inputEnergy, energyOf(begin, end));
    }
    const double denominator = std::sqrt(inputEnergy * patternEnergy);
    // A little over, for the rounding of the transforms in single precision.
    speedBounds_.push_back(denominator > 1e-12 ? 1.001 * numerator / FFT_SIZE / denominator + 1e-4
                                               : HUGE_VAL);
  }
  return *std::max_element(speedBounds_.begin(), speedBounds_.end());
}

// How much of the stretch's power (in the bands, over its frames) the background's
// floors make up, 0 .. 1 and more.
double SecondStage::backgroundShare(std::span<const float> stretch, const BandPowers& background) {
  double power = 0;
  size_t frames = 0;
  for (size_t at = 0; at + FRAME_SAMPLES <= stretch.size(); at += HOP_SAMPLES, ++frames) {
    for (const float band : analyser_.analyse(stretch.subspan(at, FRAME_SAMPLES))) power += band;
  }
  double floor = 0;
  for (const float band : background) floor += band;
  return frames == 0 || power <= 0 ? 0.0 : floor * static_cast<double>(frames) / power;
}

Verdict SecondStage::verify(const PatternSound& pattern, int64_t candidateStart,
                            double firstStageSpeed, const SampleHistory& history,
                            const BandPowers& background, float worthScore) {
  // The stretch of the stream every speed and lag reads, with its running energy.
  const int64_t longest = longestLength(pattern);
  const int64_t mostSlip = slipAt(static_cast<size_t>(longest));
  inputFrom_ = candidateStart - SEARCH_SAMPLES - mostSlip - 2;
  input_.resize(static_cast<size_t>(samplesNeededAfter(pattern, firstStageSpeed) +
                                    (candidateStart - inputFrom_)));
  history.copy(inputFrom_, input_);
  // The background flattened where it is strong next to the candidate (a quiet sound,
  // -6 dB in pink noise or a hum), the waveform as it came otherwise.
  const std::span<const float> candidate = std::span<const float>(input_).subspan(
      static_cast<size_t>(candidateStart - inputFrom_), pattern.waveform.size());
  flat_ = backgroundShare(candidate, background) < NOISY_SHARE;
  weighBy(flat_ ? BandPowers{} : background);
  whiten(input_);
  energy_.resize(input_.size() + 1);
  energy_[0] = 0;
  for (size_t i = 0; i < input_.size(); ++i)
    energy_[i + 1] = energy_[i] + double{input_[i]} * input_[i];
  // Each piece's stretch of input, transformed once for every speed.
  const size_t pieces = (static_cast<size_t>(longest) + PIECE_SAMPLES - 1) / PIECE_SAMPLES;
  inputSpectra_.resize(pieces);
  slips_.resize(pieces);
  for (size_t k = 0; k < pieces; ++k) {
    const size_t offset = k * PIECE_SAMPLES;
    slips_[k] = slipAt(offset);
    const int64_t from =
        candidateStart + static_cast<int64_t>(offset) - SEARCH_SAMPLES - slips_[k] - inputFrom_;
    std::span<float> time = fft_.time();
    for (size_t i = 0; i < FFT_SIZE; ++i) {
      const auto at = static_cast<size_t>(from) + i;
      time[i] = at < input_.size() ? input_[at] : 0.0f;
    }
    fft_.forward();
    inputSpectra_[k].assign(fft_.frequency().begin(), fft_.frequency().end());
  }
  // Coarse steps over every speed, then fine steps around the best. All speeds: the
  // first stage's template is a poor guide to a plain or steady sound's speed (its
  // spectrum says little of it, its few edges little more), and noise or a channel
  // can tip it too. A speed whose parts already fall short of `hopeless` is left
  // there: it could not be the best of a candidate that is worth refining, and one
  // that is not keeps that upper bound as its score.
  const double hopeless = worthScore - NEAR_ENOUGH;
  std::vector<double> speeds = coarseSpeedsOf(pattern);
  const bool cached = pattern.coarsePieces.size() == speeds.size();
  Verdict verdict;
  verdict.lengthSamples = lengthAt(pattern, firstStageSpeed);
  // A candidate whose every speed and lag is bound to score below both what could be
  // refined and the pattern's background has the value 0 whatever the search would
  // find (and would not be refined): it is left there. Not when values of 0 count
  // (a threshold of 0 reports them with their starts).
  const float level = std::clamp(pattern.backgroundScore, 0.0f, 0.9f);
  double bound = HUGE_VAL;
  if (cached) bound = boundOfScore(pattern, candidateStart);
  if (cached && worthScore > level) {
    if (bound < std::min<double>(hopeless, level)) {
      verdict.score = static_cast<float>(bound);
      verdict.start = static_cast<double>(candidateStart);
      verdict.speed = firstStageSpeed;
      return verdict;
    }
  }
  double bestScore = -2, bestSpeed = 1;
  const PlayedPieces* bestPlayed = nullptr;
  int64_t bestLag = 0;
  const auto tryAt = [&](const PlayedPieces& played) {
    int64_t lag = 0;
    const double score = scoreAt(played, candidateStart, hopeless, &lag);
    if (score > bestScore) {
      bestScore = score;
      bestSpeed = played.speed;
      bestPlayed = &played;
      bestLag = lag;
    }
  };
  PlayedPieces coarse;
  for (size_t i = 0; i < speeds.size(); ++i) {
    if (cached) {
      // A speed bound to score no more than the best so far cannot take its place.
      if (speedBounds_[i] <= bestScore) continue;
      tryAt(pattern.coarsePieces[i]);
    } else {
      playedAt(pattern, speeds[i], coarse);
      tryAt(coarse);
    }
  }
  if (!cached) {
    playedAt(pattern, bestSpeed, coarse);
    bestPlayed = &coarse;
  }
  // The fine steps gain a little (the pieces' slips cover the coarse steps' error
  // nearly): not enough to lift a candidate far below what counts.
  PlayedPieces refined;
  if (bestScore >= hopeless) {
    const double centre = bestSpeed;
    for (int i = -FINE_STEPS_EACH_SIDE; i <= FINE_STEPS_EACH_SIDE; ++i) {
      if (i == 0) continue;
      playedAt(pattern, centre + i * FINE_STEP, fine_);
      const double before = bestScore;
      tryAt(fine_);
      if (bestScore > before) {
        refined = fine_;
        bestPlayed = &refined;
      }
    }
  }
  verdict.score = static_cast<float>(bestScore);
  verdict.speed = bestSpeed;
  verdict.start = bestScore >= worthScore - 0.1 ? refinedStart(*bestPlayed, candidateStart, bestLag)
                                                : static_cast<double>(candidateStart + bestLag);
  verdict.lengthSamples = lengthAt(pattern, bestSpeed);
  return verdict;
}

}  // namespace kelvarin::detect::spectrum
