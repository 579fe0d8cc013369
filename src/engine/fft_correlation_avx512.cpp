#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstdint>
#include <memory>
#include <type_traits>
#include <utility>

#if defined(__x86_64__)
// GCC 12 takes the deliberately undefined sources inside some AVX-512 intrinsics for
// uninitialised variables (its bug 105593).
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wuninitialized"
#include <immintrin.h>
#pragma GCC diagnostic pop
#endif

#include "engine/fft_correlation.hpp"
#include "engine/fft_plan.hpp"

namespace kelvarin::engine::detail {

#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))

namespace avx512 {
#define KELVARIN_FFT_TARGET \
  __attribute__((target("avx512f,avx512dq,avx512bw,avx512vl,avx2,fma,bmi2")))
#define KELVARIN_FFT_WIDTH 512
#define KELVARIN_FFT_NAME "avx512"
// The same bug again where those intrinsics are inlined.
#pragma GCC diagnostic push
#if !defined(__clang__)
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif
#include "engine/fft_correlation_body.inc"
#pragma GCC diagnostic pop
#undef KELVARIN_FFT_NAME
#undef KELVARIN_FFT_WIDTH
#undef KELVARIN_FFT_TARGET
}  // namespace avx512

bool avx512Supported() {
  // May be asked before the run-time library's own constructors have run.
  __builtin_cpu_init();
  return __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512dq") &&
         __builtin_cpu_supports("avx512bw") && __builtin_cpu_supports("avx512vl") &&
         __builtin_cpu_supports("avx2") && __builtin_cpu_supports("fma") &&
         __builtin_cpu_supports("bmi2");
}

const FftKernel FFT_AVX512{&avx512::correlateAreas, &avx512::packPatternSpectra,
                           &avx512::correlateGroups, avx512::STEPS};

#else

bool avx512Supported() {
  return false;
}

// Never run: avx512Supported() says so.
const FftKernel FFT_AVX512{};

#endif

}  // namespace kelvarin::engine::detail
