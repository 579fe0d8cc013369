#include "engine/kernel_implementations.hpp"

#include <array>
#include <cstdlib>
#include <iostream>
#include <string>

#include "engine/agreement_kernels.hpp"
#include "engine/fft_correlation.hpp"

namespace kelvarin {

namespace {

bool everywhere() {
  return true;
}

constexpr std::array<KernelImplementation, 3> IMPLEMENTATIONS{{
    {"avx2", "FFT correlation built for AVX2 and FMA", &detail::avx2Supported,
     &detail::correlateFftAvx2},
    {"portable", "FFT correlation in portable code", &everywhere, &detail::correlateFftPortable},
    {"direct", "every offset counted with 64-bit lanes, portable code", &everywhere,
     &detail::correlateDirect},
}};

const KernelImplementation& fastestSupported() {
  for (const KernelImplementation& implementation : IMPLEMENTATIONS) {
    if (implementation.isSupported()) return implementation;
  }
  return IMPLEMENTATIONS.back();
}

std::string knownNames() {
  std::string names;
  for (const KernelImplementation& implementation : IMPLEMENTATIONS) {
    if (!names.empty()) names += ", ";
    names += implementation.name;
  }
  return names;
}

const KernelImplementation& chooseImplementation() {
  const KernelImplementation& fallback = fastestSupported();
  const char* requested = std::getenv("KELVARIN_KERNEL");
  if (requested == nullptr || *requested == '\0') return fallback;
  const KernelImplementation* named = findKernelImplementation(requested);
  if (named == nullptr) {
    std::cerr << "kelvarin: KELVARIN_KERNEL=" << requested
              << " names no kernel implementation (known: " << knownNames() << "); using "
              << fallback.name << "\n";
    return fallback;
  }
  if (!named->isSupported()) {
    std::cerr << "kelvarin: KELVARIN_KERNEL=" << requested
              << " needs instructions this processor lacks; using " << fallback.name << "\n";
    return fallback;
  }
  return *named;
}

}  // namespace

std::span<const KernelImplementation> kernelImplementations() {
  return IMPLEMENTATIONS;
}

const KernelImplementation* findKernelImplementation(std::string_view name) {
  for (const KernelImplementation& implementation : IMPLEMENTATIONS) {
    if (implementation.name == name) return &implementation;
  }
  return nullptr;
}

const KernelImplementation& activeKernelImplementation() {
  static const KernelImplementation& active = chooseImplementation();
  return active;
}

void correlateOneMmx(SlopeBitAreas& areas, const ZeroBitTable& zeroBitTable,
                     SimilarityAccumulators& accumulators) {
  activeKernelImplementation().correlate(areas, zeroBitTable, accumulators, 1);
}

void correlateTwo(SlopeBitAreas& areas, const ZeroBitTable& zeroBitTable,
                  SimilarityAccumulators& accumulators) {
  activeKernelImplementation().correlate(areas, zeroBitTable, accumulators, 2);
}

void correlateThree(SlopeBitAreas& areas, const ZeroBitTable& zeroBitTable,
                    SimilarityAccumulators& accumulators) {
  activeKernelImplementation().correlate(areas, zeroBitTable, accumulators, 3);
  // Every offset is done when the run returns.
  accumulators.kernelCountdown = 0;
}

}  // namespace kelvarin
