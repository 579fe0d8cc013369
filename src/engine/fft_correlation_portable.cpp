#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstdint>
#include <memory>
#include <type_traits>
#include <utility>

#include "engine/fft_correlation.hpp"
#include "engine/fft_plan.hpp"

namespace kelvarin::engine::detail {

namespace portable {
#define KELVARIN_FFT_TARGET
#define KELVARIN_FFT_WIDTH 128
#define KELVARIN_FFT_NAME "portable"
#include "engine/fft_correlation_body.inc"
#undef KELVARIN_FFT_NAME
#undef KELVARIN_FFT_WIDTH
#undef KELVARIN_FFT_TARGET
}  // namespace portable

const FftKernel FFT_PORTABLE{&portable::correlateAreas, &portable::packPatternSpectra,
                             &portable::correlateGroups, portable::STEPS};

}  // namespace kelvarin::engine::detail
