#include "detect/spectrum/second_stage.hpp"

#include <algorithm>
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
// The slowest speed any check tries, for the samples it needs.
constexpr double SLOWEST = 1 - MOST_SPEED_CHANGE - 0.005;

// The drift that half a fine step makes at a piece's offset, and a sample more.
int64_t slipAt(size_t offset) {
  return 1 + static_cast<int64_t>(std::ceil(FINE_STEP / 2 * static_cast<double>(offset)));
}

int64_t longestLength(const PatternSound& pattern) {
  return static_cast<int64_t>(std::ceil(static_cast<double>(pattern.waveform.size()) / SLOWEST)) +
         1;
}

// out[i] = max of in[i .. i + 2 * slip] (a window sliding along).
void slidingMax(std::span<const float> in, int64_t slip, std::vector<float>& out) {
  const auto width = static_cast<size_t>(2 * slip + 1);
  out.resize(in.size() - width + 1);
  std::deque<size_t> window;
  for (size_t i = 0; i < in.size(); ++i) {
    while (!window.empty() && in[window.back()] <= in[i]) window.pop_back();
    window.push_back(i);
    if (window.front() + width <= i) window.pop_front();
    if (i + 1 >= width) out[i + 1 - width] = in[window.front()];
  }
}

}  // namespace

SecondStage::SecondStage() : fft_(FFT_SIZE) {}

int64_t SecondStage::samplesNeededAfter(const PatternSound& pattern, double /*firstStageSpeed*/) {
  const int64_t length = longestLength(pattern);
  return length + PIECE_SAMPLES + SEARCH_SAMPLES + slipAt(static_cast<size_t>(length)) + 2;
}

double SecondStage::scoreAt(const PatternSound& pattern, double speed, int64_t candidateStart,
                            int64_t* bestLag) {
  const std::vector<float> sound = played(pattern.waveform, speed);
  double patternEnergy = 0;
  for (const float sample : sound) patternEnergy += double{sample} * sample;
  std::vector<double> total(2 * SEARCH_SAMPLES + 1, 0.0);
  std::vector<float> correlation, slipped;
  for (size_t k = 0; k * PIECE_SAMPLES < sound.size() && k < inputSpectra_.size(); ++k) {
    const size_t offset = k * PIECE_SAMPLES;
    const size_t count = std::min(PIECE_SAMPLES, sound.size() - offset);
    std::span<float> time = fft_.time();
    std::fill(time.begin(), time.end(), 0.0f);
    double pieceEnergy = 0;
    for (size_t i = 0; i < count; ++i) {
      time[i] = sound[offset + i];
      pieceEnergy += double{time[i]} * time[i];
    }
    if (pieceEnergy <= 1e-6 * patternEnergy) continue;
    fft_.forward();
    std::span<std::complex<float>> spectrum = fft_.frequency();
    const std::vector<std::complex<float>>& input = inputSpectra_[k];
    for (size_t i = 0; i < spectrum.size(); ++i) spectrum[i] = input[i] * std::conj(spectrum[i]);
    fft_.inverse();
    const int64_t slip = slips_[k];
    const auto span = static_cast<size_t>(2 * (SEARCH_SAMPLES + slip) + 1);
    correlation.assign(fft_.time().begin(),
                       fft_.time().begin() + static_cast<std::ptrdiff_t>(span));
    slidingMax(correlation, slip, slipped);
    for (size_t i = 0; i < total.size(); ++i) total[i] += slipped[i];
  }
  const auto length = static_cast<int64_t>(sound.size());
  double best = -1;
  for (int64_t lag = -SEARCH_SAMPLES; lag <= SEARCH_SAMPLES; ++lag) {
    const int64_t from = candidateStart + lag - inputFrom_;
    const double inputEnergy =
        energy_[static_cast<size_t>(from + length)] - energy_[static_cast<size_t>(from)];
    const double denominator = std::sqrt(std::max(inputEnergy, 0.0) * patternEnergy);
    if (denominator <= 1e-12) continue;
    const double score = total[static_cast<size_t>(lag + SEARCH_SAMPLES)] / FFT_SIZE / denominator;
    if (score > best) {
      best = score;
      *bestLag = lag;
    }
  }
  return best;
}

Verdict SecondStage::verify(const PatternSound& pattern, int64_t candidateStart,
                            double firstStageSpeed, const SampleHistory& history) {
  // The stretch of the stream every speed and lag reads, with its running energy.
  const int64_t longest = longestLength(pattern);
  const int64_t mostSlip = slipAt(static_cast<size_t>(longest));
  inputFrom_ = candidateStart - SEARCH_SAMPLES - mostSlip - 2;
  input_.resize(static_cast<size_t>(samplesNeededAfter(pattern, firstStageSpeed) +
                                    (candidateStart - inputFrom_)));
  history.copy(inputFrom_, input_);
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
  // Coarse steps over the speeds the first stage's template stands for, then fine
  // steps around the best.
  // The neighbouring templates too: a channel or noise can tip the first stage by one.
  // A short sound's few templates hardly tell its speed: all of them, then.
  const double halfRange = pattern.bank.templates.size() > 3 ? pattern.bank.speedStep + FINE_STEP
                                                             : MOST_SPEED_CHANGE + FINE_STEP;
  firstStageSpeed = pattern.bank.templates.size() > 3 ? firstStageSpeed : 1.0;
  const double low = std::max(SLOWEST, firstStageSpeed - halfRange);
  const double high = std::min(2 - SLOWEST, firstStageSpeed + halfRange);
  Verdict verdict;
  double bestScore = -2, bestSpeed = firstStageSpeed;
  int64_t bestLag = 0;
  const auto tryAt = [&](double speed) {
    int64_t lag = 0;
    const double score = scoreAt(pattern, speed, candidateStart, &lag);
    if (score > bestScore) {
      bestScore = score;
      bestSpeed = speed;
      bestLag = lag;
    }
  };
  const int coarse = static_cast<int>(std::floor((high - low) / COARSE_STEP));
  const double coarseFirst = low + (high - low - coarse * COARSE_STEP) / 2;
  for (int i = 0; i <= coarse; ++i) tryAt(coarseFirst + i * COARSE_STEP);
  const double centre = bestSpeed;
  for (int i = -FINE_STEPS_EACH_SIDE; i <= FINE_STEPS_EACH_SIDE; ++i) {
    if (i != 0) tryAt(centre + i * FINE_STEP);
  }
  verdict.score = static_cast<float>(bestScore);
  verdict.speed = bestSpeed;
  verdict.start = static_cast<double>(candidateStart + bestLag);
  verdict.lengthSamples = static_cast<int64_t>(std::floor(
                              static_cast<double>(pattern.waveform.size() - 1) / bestSpeed)) +
                          1;
  return verdict;
}

}  // namespace kelvarin::detect::spectrum
