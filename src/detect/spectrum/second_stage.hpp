#pragma once

// The second stage, which must agree with the first: the candidate's waveform against
// the pattern's, both filtered to flatten the input's background where it is strong
// (the first stage's band floors from before the candidate make up NOISY_SHARE of its
// power or more: a hum, a rumble, a noise's low bands weigh less), as a normalised
// cross-correlation, in the weakest of up to three parts of the pattern, at the
// speed that fits best, searched in steps of 0.1 % around the first stage's template.
// The pattern is taken in pieces of 64 ms, each allowed to slip by the drift that the
// remaining speed error makes at its place, so a long sound need not match its speed
// to a hundredth of a percent. A look-alike, a sound of the same kind that is not the
// same sound, does not hold together at the waveform's level.
//
// Where the pieces line up gives the start to a fraction of a sample: a straight line
// through their offsets, weighted by how well each matches, read at the first.

#include <cstdint>
#include <vector>

#include "detect/spectrum/analysis.hpp"
#include "detect/spectrum/fft.hpp"
#include "detect/spectrum/pattern_sound.hpp"
#include "detect/spectrum/sample_history.hpp"

namespace kelvarin::detect::spectrum {

inline constexpr size_t PIECE_SAMPLES = 1024;
// How far from the first stage's start the sound may begin: two frames and a half.
inline constexpr int64_t SEARCH_SAMPLES = 400;

struct Verdict {
  float score = 0;            // the normalised cross-correlation, -1 .. 1
  double start = 0;           // where the pattern starts, in analysis samples
  double speed = 1;           // how much faster than the pattern the sound came
  int64_t lengthSamples = 0;  // the sound's length at that speed, in analysis samples
};

class SecondStage {
 public:
  SecondStage();
  // Samples the check reads beyond the candidate's start (at the first stage's speed,
  // the slowest it tries): they must be in `history` before verify is called.
  static int64_t samplesNeededAfter(const PatternSound& pattern, double firstStageSpeed);
  // `background`: the input's band floors, whose colour the check takes out. A
  // candidate whose score stays well below `worthScore` (the least that counts) is
  // not refined: its score and start are then those of the coarse search.
  Verdict verify(const PatternSound& pattern, int64_t candidateStart, double firstStageSpeed,
                 const SampleHistory& history, const BandPowers& background, float worthScore);

  // The pattern played at each coarse speed that verify tries, for PatternSound.
  std::vector<PlayedPieces> coarsePiecesOf(const PatternSound& pattern);

 private:
  // The score at one speed over every lag: the weakest part's. Once every lag's score
  // lies below `hopeless`, the parts not yet correlated are left out and the best
  // so far (an upper bound of the score) is returned.
  double scoreAt(const PlayedPieces& played, int64_t candidateStart, double hopeless,
                 int64_t* bestLag);
  double boundOfScore(const PatternSound& pattern, int64_t candidateStart);
  double backgroundShare(std::span<const float> stretch, const BandPowers& background);
  void weighBy(const BandPowers& background);
  void whiten(std::vector<float>& samples);
  void playedAt(const PatternSound& pattern, double speed, PlayedPieces& played);
  void weighPieces(const PlayedPieces& played);
  void energiesOf(const PlayedPieces& played, size_t pieces, std::vector<double>& pieceEnergy);
  const std::vector<std::complex<float>>& whitenedPiece(const PlayedPieces& played, size_t k);
  double refinedStart(const PlayedPieces& played, int64_t candidateStart, int64_t lag);
  RealFft fft_;
  FrameAnalyser analyser_;
  std::vector<std::vector<std::complex<float>>> inputSpectra_;  // one per piece
  std::vector<std::vector<float>> inputMagnitudes_;             // one per piece, weighed
  std::vector<double> speedBounds_;                             // per coarse speed
  std::vector<int64_t> slips_;                                  // per piece
  std::vector<float> input_;  // the stretch of the stream the candidate needs
  int64_t inputFrom_ = 0;
  std::vector<double> energy_;  // running sum of squares of input_
  bool flat_ = true;            // weights_ flatten nothing: the prepared energies hold
  std::vector<float> weights_;  // per bin, the background's colour taken out
  std::vector<std::complex<float>> whitened_;  // a piece of the pattern, whitened
  std::vector<float> squaredWeights_;
  std::vector<double> pieceEnergy_;  // per piece, whitened
  std::vector<std::vector<double>> partScores_;
  std::vector<float> sound_;  // the pattern at the speed being tried
  PlayedPieces fine_;         // the same, at a fine step's speed
  std::vector<std::vector<float>> pieceCorrelations_;
  std::vector<float> correlation_, slipped_, slidingHead_, slidingTail_;
};

}  // namespace kelvarin::detect::spectrum
