#pragma once

#include <span>
#include <string_view>

#include "engine/accumulators.hpp"
#include "engine/slope_bits.hpp"

namespace kelvarin {

// One way of computing the fast kernel family. Every implementation gives exactly
// the same accumulators and the same olderBlockBits for any input; they differ only
// in speed and in the instructions they need.
struct KernelImplementation {
  std::string_view name;
  std::string_view description;
  bool (*isSupported)();
  // Serves pattern slots 0 .. slotCount - 1 (slotCount 1..3).
  void (*correlate)(SlopeBitAreas& areas, const ZeroBitTable& zeroBitTable,
                    SimilarityAccumulators& accumulators, unsigned slotCount);
};

// Every implementation compiled in, fastest first (whether or not this processor
// can run it).
std::span<const KernelImplementation> kernelImplementations();

// nullptr when no implementation has that name.
const KernelImplementation* findKernelImplementation(std::string_view name);

// The implementation that correlateOneMmx, correlateTwo and correlateThree use,
// chosen on first use: the one named by the environment variable KELVARIN_KERNEL
// when it names one this processor supports, otherwise the fastest supported one
// (a warning on stderr says why a named one was not taken).
const KernelImplementation& activeKernelImplementation();

}  // namespace kelvarin
