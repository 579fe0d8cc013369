#pragma once

#include <span>
#include <string>
#include <string_view>

#include "engine/accumulators.hpp"
#include "engine/slope_bits.hpp"

namespace kelvarin::engine {

namespace detail {
struct FftKernel;
}  // namespace detail

// One way of computing the fast kernel family. Every implementation gives exactly
// the same accumulators, peak offsets and olderBlockBits for any input; they differ only
// in speed and in the instructions they need.
struct KernelImplementation {
  std::string_view name;
  std::string_view description;
  bool (*isSupported)();
  // Serves pattern slots 0 .. slotCount - 1 (slotCount 1..3): their accumulators and
  // their peak offsets.
  void (*correlate)(SlopeBitAreas& areas, const ZeroBitTable& zeroBitTable,
                    SimilarityAccumulators& accumulators, unsigned slotCount, PeakOffsets& peaks);
  // Internal to the engine: its FFT ways (kept pattern spectra, packing, the margins
  // the tests narrow), or nullptr for an implementation that counts directly.
  const detail::FftKernel* fft;
};

// Every implementation compiled in, fastest first (whether or not this processor
// can run it).
std::span<const KernelImplementation> kernelImplementations();

// nullptr when no implementation has that name.
const KernelImplementation* findKernelImplementation(std::string_view name);

// The implementation that correlateOneMmx, correlateTwo, correlateThree and a
// PatternBank made without naming one use: the one the environment variable
// KELVARIN_KERNEL names if this processor can run it (else it is ignored), otherwise
// the fastest one this processor supports, unless selectKernelImplementation chose
// another.
const KernelImplementation& activeKernelImplementation();

// Makes the named implementation the active one for the rest of the process (a
// command line's --kernel). Returns an empty string when it is taken, otherwise
// why not: no implementation of that name, or one that needs instructions this
// processor lacks. Call it before kernels run on other threads.
std::string selectKernelImplementation(std::string_view name);

// The names of every implementation compiled in, for messages: "avx512, avx2, ...".
std::string kernelImplementationNames();

}  // namespace kelvarin::engine
