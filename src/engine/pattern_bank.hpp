#pragma once

// Patterns compared with block after block, as the tools compare them: any number of
// them, in groups of up to three that share one inverse transform, and one forward
// transform of the live stream per block shared by all groups. What the kernel needs
// of the patterns (their packed spectra) is made once, when the bank is made, and then
// only read, so one bank serves every thread.

#include <cstdint>
#include <memory>
#include <span>
#include <vector>

#include "engine/accumulators.hpp"
#include "engine/kernel_implementations.hpp"
#include "engine/slope_bits.hpp"

namespace kelvarin::engine {

namespace detail {
class PatternSpectra;
}  // namespace detail

class PatternBank {
 public:
  // For the implementation active now (see activeKernelImplementation), or the one named.
  explicit PatternBank(std::vector<SlopeBits> patterns);
  PatternBank(std::vector<SlopeBits> patterns, const KernelImplementation& implementation);

  size_t size() const { return patterns_.size(); }
  const KernelImplementation& implementation() const { return *implementation_; }

  // Every pattern's accumulators and peak offset (see PeakOffsets), in the bank's order,
  // against the live stream `older` followed by `newest`: the values that a kernel run
  // over SlopeBitAreas holding the same bits gives each pattern. Both spans hold size()
  // entries. Safe to call from several threads at once.
  void correlate(const SlopeBits& older, const SlopeBits& newest,
                 std::span<SlotAccumulators> accumulators, std::span<uint16_t> peakOffsets) const;

 private:
  const KernelImplementation* implementation_;
  std::vector<SlopeBits> patterns_;
  // The FFT implementations' packed spectra (nullptr for the others).
  std::shared_ptr<const detail::PatternSpectra> spectra_;
};

}  // namespace kelvarin::engine
