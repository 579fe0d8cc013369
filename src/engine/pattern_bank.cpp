/*
 * Compares a fixed set of patterns with the live stream in one of two ways, settled when the bank
 * is made. With an FFT implementation the constructor prepares the spectra and each comparison
 * only reads them; otherwise the patterns go through the kernel three at a time, in a work area of
 * the calling thread.
 */
#include "engine/pattern_bank.hpp"

#include <algorithm>
#include <utility>

#include "engine/fft_correlation.hpp"

namespace kelvarin::engine {

// The active implementation is read once, here; a later selection does not change this bank.
PatternBank::PatternBank(std::vector<SlopeBits> patterns)
    : PatternBank(std::move(patterns), activeKernelImplementation()) {}

PatternBank::PatternBank(std::vector<SlopeBits> patterns,
                         const KernelImplementation& implementation)
    : implementation_(&implementation), patterns_(std::move(patterns)) {
  if (implementation.fft != nullptr) {
    spectra_ =
        std::make_shared<const detail::PatternSpectra>(implementation.fft->prepare(patterns_));
  }
}

void PatternBank::correlate(const SlopeBits& older, const SlopeBits& newest,
                            std::span<SlotAccumulators> accumulators,
                            std::span<uint16_t> peakOffsets) const {
  if (spectra_) {
    implementation_->fft->correlateGroups(older, newest, *spectra_, accumulators, peakOffsets,
                                          detail::FftMargins{});
    return;
  }
  // 11.5 KB: kept off the stack of threads that may have little of it.
  thread_local std::unique_ptr<SlopeBitAreas> areas = std::make_unique<SlopeBitAreas>();
  static const ZeroBitTable table = [] {
    ZeroBitTable t{};
    buildZeroBitTable(t);
    return t;
  }();
  for (size_t first = 0; first < patterns_.size(); first += 3) {
    const auto count = static_cast<unsigned>(std::min<size_t>(3, patterns_.size() - first));
    // Both blocks are copied in again for every group, because olderBlockBits is among the things
    // a kernel run changes.
    areas->olderBlockBits = older;
    areas->newestBlockBits = newest;
    std::copy_n(patterns_.begin() + static_cast<std::ptrdiff_t>(first), count,
                areas->patternBits.begin());
    SimilarityAccumulators groupAccumulators{};
    PeakOffsets groupPeaks{};
    implementation_->correlate(*areas, table, groupAccumulators, count, groupPeaks);
    // Only count slots are copied: with four patterns the second group has one, and copying three
    // would write past the caller's spans.
    std::copy_n(groupAccumulators.slots.begin(), count,
                accumulators.begin() + static_cast<std::ptrdiff_t>(first));
    std::copy_n(groupPeaks.offsets.begin(), count,
                peakOffsets.begin() + static_cast<std::ptrdiff_t>(first));
  }
}

}  // namespace kelvarin::engine
