/*
 * Holds the table of kernels, picks the one this processor should use and sends the one, two and
 * three slot calls through it. The choice lives in one atomic pointer into the table: the first
 * use fills it, from KELVARIN_KERNEL or else by walking the table in order, and a selection by
 * name overwrites it. The overloads without peak offsets call those with them, which load the
 * pointer again on every call, so a new selection takes effect from the next call on.
 */
#include "engine/kernel_implementations.hpp"

#include <array>
#include <atomic>
#include <cstdlib>
#include <string>

#include "engine/agreement_kernels.hpp"
#include "engine/fft_correlation.hpp"

namespace kelvarin::engine {

namespace {

// The support test of the entries that need no special instructions; with them in the table the
// search for the fastest one cannot come up empty.
bool everywhere() {
  return true;
}

// The program's layout through an FFT kernel with the standard margins.
template <const detail::FftKernel& FFT>
void correlateByFft(SlopeBitAreas& areas, const ZeroBitTable& zeroBitTable,
                    SimilarityAccumulators& accumulators, unsigned slotCount, PeakOffsets& peaks) {
  // The FFT kernel is a template argument and not a captured value, so each instantiation is a
  // plain function whose address fits the table's correlate pointer.
  FFT.correlateAreas(areas, zeroBitTable, accumulators, slotCount, peaks, detail::FftMargins{});
}

void correlateDirectly(SlopeBitAreas& areas, const ZeroBitTable& zeroBitTable,
                       SimilarityAccumulators& accumulators, unsigned slotCount,
                       PeakOffsets& peaks) {
  // lastKernelRun gives a reference to a pointer of this thread, so the assignment is seen by this
  // thread alone; the literal outlives every reader.
  detail::lastKernelRun() = "direct";
  detail::correlateDirect(areas, zeroBitTable, accumulators, slotCount, peaks);
}

// A new implementation is one line here (and its files in CMakeLists.txt): the
// tests, the benchmarks and --kernel all walk this table.
constexpr std::array<KernelImplementation, 4> IMPLEMENTATIONS{{
    {"avx512", "FFT correlation built for AVX-512 (F, DQ, BW, VL)", &detail::avx512Supported,
     &correlateByFft<detail::FFT_AVX512>, &detail::FFT_AVX512},
    {"avx2", "FFT correlation built for AVX2 and FMA", &detail::avx2Supported,
     &correlateByFft<detail::FFT_AVX2>, &detail::FFT_AVX2},
    {"portable", "FFT correlation in portable code", &everywhere,
     &correlateByFft<detail::FFT_PORTABLE>, &detail::FFT_PORTABLE},
    {"direct", "every offset counted with 64-bit lanes, portable code", &everywhere,
     &correlateDirectly, nullptr},
}};

// The first supported entry wins, so the order of the table is the ranking: an entry put above a
// faster one would hide it.
const KernelImplementation& fastestSupported() {
  for (const KernelImplementation& implementation : IMPLEMENTATIONS) {
    if (implementation.isSupported()) return implementation;
  }
  // Not reached while an entry in the table uses everywhere(); it gives the function a result on
  // every path.
  return IMPLEMENTATIONS.back();
}

// The one KELVARIN_KERNEL names where this processor can run it (a test or a benchmark
// run of any program with a given kernel), else the fastest it supports.
const KernelImplementation& startingImplementation() {
  if (const char* forced = std::getenv("KELVARIN_KERNEL")) {
    const KernelImplementation* named = findKernelImplementation(forced);
    if (named != nullptr && named->isSupported()) return *named;
  }
  return fastestSupported();
}

// Chosen once; selectKernelImplementation may replace it before the work starts.
std::atomic<const KernelImplementation*> active{nullptr};

}  // namespace

std::span<const KernelImplementation> kernelImplementations() {
  return IMPLEMENTATIONS;
}

// The match is exact, case included. The result points into the static table, so it stays valid
// for the whole run and may be kept in the active pointer.
const KernelImplementation* findKernelImplementation(std::string_view name) {
  for (const KernelImplementation& implementation : IMPLEMENTATIONS) {
    if (implementation.name == name) return &implementation;
  }
  return nullptr;
}

const KernelImplementation& activeKernelImplementation() {
  const KernelImplementation* chosen = active.load(std::memory_order_acquire);
  if (chosen == nullptr) {
    const KernelImplementation* starting = &startingImplementation();
    // Threads that meet here at first use may each work out a start, but only the first exchange
    // from nullptr succeeds, and a selection stored in the meantime is not overwritten.
    active.compare_exchange_strong(chosen, starting, std::memory_order_acq_rel);
    // Loaded again because a successful exchange leaves chosen at nullptr; winner and losers alike
    // then return what was really stored.
    chosen = active.load(std::memory_order_acquire);
  }
  return *chosen;
}

std::string selectKernelImplementation(std::string_view name) {
  const KernelImplementation* named = findKernelImplementation(name);
  if (named == nullptr) {
    return "no kernel implementation is called '" + std::string(name) +
           "' (known: " + kernelImplementationNames() + ")";
  }
  if (!named->isSupported()) {
    return "the kernel implementation '" + std::string(name) +
           "' needs instructions this processor lacks";
  }
  // Reached only after both checks, so a refused name leaves the active kernel as it was. The
  // store is unconditional and also replaces a choice made by first use.
  active.store(named, std::memory_order_release);
  return {};
}

std::string kernelImplementationNames() {
  std::string names;
  for (const KernelImplementation& implementation : IMPLEMENTATIONS) {
    if (!names.empty()) names += ", ";
    names += implementation.name;
  }
  return names;
}

void correlateOneMmx(SlopeBitAreas& areas, const ZeroBitTable& zeroBitTable,
                     SimilarityAccumulators& accumulators, PeakOffsets& peaks) {
  activeKernelImplementation().correlate(areas, zeroBitTable, accumulators, 1, peaks);
}

void correlateTwo(SlopeBitAreas& areas, const ZeroBitTable& zeroBitTable,
                  SimilarityAccumulators& accumulators, PeakOffsets& peaks) {
  activeKernelImplementation().correlate(areas, zeroBitTable, accumulators, 2, peaks);
}

void correlateThree(SlopeBitAreas& areas, const ZeroBitTable& zeroBitTable,
                    SimilarityAccumulators& accumulators, PeakOffsets& peaks) {
  activeKernelImplementation().correlate(areas, zeroBitTable, accumulators, 3, peaks);
  // Every offset is done when the run returns.
  accumulators.kernelCountdown = 0;
}

// The program's forms, which have no use for the offsets.
void correlateOneMmx(SlopeBitAreas& areas, const ZeroBitTable& zeroBitTable,
                     SimilarityAccumulators& accumulators) {
  // The table's functions take the offsets by reference, so a local object receives them and is
  // dropped.
  PeakOffsets unused{};
  correlateOneMmx(areas, zeroBitTable, accumulators, unused);
}

void correlateTwo(SlopeBitAreas& areas, const ZeroBitTable& zeroBitTable,
                  SimilarityAccumulators& accumulators) {
  PeakOffsets unused{};
  correlateTwo(areas, zeroBitTable, accumulators, unused);
}

void correlateThree(SlopeBitAreas& areas, const ZeroBitTable& zeroBitTable,
                    SimilarityAccumulators& accumulators) {
  PeakOffsets unused{};
  correlateThree(areas, zeroBitTable, accumulators, unused);
}

}  // namespace kelvarin::engine
