/*
 * Sorts patterns into groups of up to three and packs each group's spectra into one pair of
 * arrays, all pairs lying in a single arena.
 */
#include <algorithm>
#include <utility>
#include <vector>

#include "engine/fft_correlation.hpp"

namespace kelvarin::engine::detail {

namespace {

// Seven patterns give 3, 3, 1; no patterns give an empty list.
std::vector<unsigned> groupSizesOf(size_t patternCount) {
  std::vector<unsigned> sizes;
  for (size_t first = 0; first < patternCount; first += 3) {
    sizes.push_back(static_cast<unsigned>(std::min<size_t>(3, patternCount - first)));
  }
  return sizes;
}

std::vector<size_t> arraysOf(size_t groupCount) {
  return std::vector<size_t>(2 * groupCount, SPECTRUM_SIZE);
}

}  // namespace

// The sizes come from patterns_, as the parameter has been moved from by then, so the members must
// be declared in this order.
PatternSpectra::PatternSpectra(std::vector<SlopeBits> patterns)
    : patterns_(std::move(patterns)),
      groupSizes_(groupSizesOf(patterns_.size())),
      arena_(arraysOf(groupSizes_.size())) {}

PatternSpectra FftKernel::prepare(std::vector<SlopeBits> patterns) const {
  PatternSpectra spectra(std::move(patterns));
  size_t first = 0;
  for (size_t group = 0; group < spectra.groupCount(); ++group) {
    const unsigned count = spectra.groupSize(group);
    // Group g owns arrays 2g (real) and 2g + 1 (imaginary).
    packSpectra(spectra.patterns().subspan(first, count), spectra.arena_.array(2 * group),
                spectra.arena_.array(2 * group + 1));
    first += count;
  }
  return spectra;
}

const char*& lastKernelRun() {
  thread_local const char* name = "";
  return name;
}

}  // namespace kelvarin::engine::detail
