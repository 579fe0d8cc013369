#pragma once

#include <cstdint>
#include <optional>
#include <span>

namespace kelvarin::detect {

// The start of the 3-second stretch of a recording with the most rising samples (the
// count by which a comparison accepts a pattern), the earliest of equal ones; nothing
// when the recording is shorter than 3 s. The rises are counted on the recording
// smoothed as a whole rather than on each stretch smoothed alone, which differs only
// within a few samples of a stretch's ends; the count that decides is the chosen
// stretch's own (preparePattern).
std::optional<size_t> strongestStretchStart(std::span<const uint8_t> recording);

}  // namespace kelvarin::detect
