#pragma once

// The first stage: every frame of the stream against every template of every pattern,
// as a normalised cross-correlation of band features. The input's features have a
// floor a little above each band's recent background (per-band normalisation: noise,
// hum, babble and a channel's colour flatten into that floor and drop out), and each
// band counts as much as the pattern varies in it, so a pattern's empty bands add
// nothing but noise to neither side. A level change is an offset of the logarithms and
// drops out as well.
//
// The correlations run over blocks of BLOCK_FRAMES frames at once, through FFTs along
// time (overlap-save, one size per group of templates of similar length); a frame's
// score is known once the block that completes its longest template's window is in.
// Local maxima at or above CANDIDATE_SCORE become candidates for the second stage.

#include <array>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <vector>

#include "detect/spectrum/analysis.hpp"
#include "detect/spectrum/fft.hpp"
#include "detect/spectrum/templates.hpp"

namespace kelvarin::detect::spectrum {

inline constexpr size_t BLOCK_FRAMES = 128;
inline constexpr float CANDIDATE_SCORE = 0.3f;
// A candidate is the best score within this many frames either side.
inline constexpr size_t LOCAL_FRAMES = 3;
// The background floor: the least of the last FLOOR_FRAMES frames' band powers, each
// averaged over FLOOR_SMOOTHING frames, times FLOOR_FACTOR.
inline constexpr size_t FLOOR_FRAMES = 200;
inline constexpr size_t FLOOR_SMOOTHING = 4;
inline constexpr float FLOOR_FACTOR = 4;

struct Candidate {
  size_t pattern = 0;
  int64_t frame = 0;  // where the pattern's first frame lies
  size_t templ = 0;   // the template (speed) that scored best
  float score = 0;    // -1 .. 1
  // The band floors at its first frame (from the 2 s before it: the sound itself is
  // not in them), for the second stage.
  BandPowers background{};
};

class FirstStage {
 public:
  explicit FirstStage(std::vector<const TemplateBank*> banks);
  ~FirstStage();

  // The next frame's band powers; appends the candidates it made known.
  void addFrame(const BandPowers& powers, std::vector<Candidate>& candidates);
  // No more frames: appends the candidates the last frames hold.
  void finish(std::vector<Candidate>& candidates);

  // Frames added so far; every candidate still to come lies at this frame or later,
  // less LOCAL_FRAMES and the longest template.
  int64_t framesAdded() const { return framesAdded_; }
  // The first frame whose score of `pattern` is not yet final: no candidate to come
  // lies before it.
  int64_t undecidedFrom(size_t pattern) const;

  // Told each frame's score of each pattern (the best template's, -1 .. 1) once it is
  // final, in frame order: for a picture of the scores, which it leaves as they are.
  using ScoreListener = std::function<void(size_t pattern, int64_t frame, float score)>;
  void listenToScores(ScoreListener listener) { listener_ = std::move(listener); }

 private:
  struct SizeClass;
  struct PatternState;
  void runBlock(std::vector<Candidate>& candidates);
  void pickCandidates(size_t pattern, int64_t finalThrough, bool ended,
                      std::vector<Candidate>& candidates);

  std::vector<const TemplateBank*> banks_;
  std::vector<std::unique_ptr<SizeClass>> classes_;
  std::vector<PatternState> patterns_;
  size_t ringFrames_ = 0;               // a power of two
  std::vector<float> features_;         // [band][ring]
  std::vector<float> floors_;           // [band][ring], before FLOOR_FACTOR
  std::vector<double> sums_, squares_;  // [band][ring + 1 entries], running from frame 0
  std::array<double, BAND_COUNT> runningSum_{}, runningSquares_{};
  std::array<std::deque<std::pair<int64_t, float>>, BAND_COUNT> floorWindow_;
  std::deque<BandPowers> recentPowers_;
  int64_t framesAdded_ = 0;
  int64_t lastBlockEnd_ = 0;
  ScoreListener listener_;
};

}  // namespace kelvarin::detect::spectrum
