#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstdint>
#include <memory>
#include <type_traits>
#include <utility>

#if defined(__x86_64__)
#include <immintrin.h>
#endif

#include "engine/fft_correlation.hpp"
#include "engine/fft_plan.hpp"

namespace kelvarin::engine::detail {

#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))

namespace avx2 {
#define KELVARIN_FFT_TARGET __attribute__((target("avx2,fma")))
#define KELVARIN_FFT_WIDTH 256
#define KELVARIN_FFT_NAME "avx2"
#include "engine/fft_correlation_body.inc"
#undef KELVARIN_FFT_NAME
#undef KELVARIN_FFT_WIDTH
#undef KELVARIN_FFT_TARGET
}  // namespace avx2

bool avx2Supported() {
  // May be asked before the run-time library's own constructors have run.
  __builtin_cpu_init();
  // One without the other is not enough, since the body is built for the pair.
  return __builtin_cpu_supports("avx2") && __builtin_cpu_supports("fma");
}

const FftKernel FFT_AVX2{&avx2::correlateAreas, &avx2::packPatternSpectra, &avx2::correlateGroups,
                         avx2::STEPS};

#else

bool avx2Supported() {
  return false;
}

// Never run: avx2Supported() says so.
const FftKernel FFT_AVX2{};

#endif

}  // namespace kelvarin::engine::detail
