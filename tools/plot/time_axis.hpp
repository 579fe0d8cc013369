#pragma once

// The time axis that both pictures share: a stretch of a recording across a box's
// columns, with grid lines at round times labelled h:mm:ss (and tenths or thousandths
// where the steps are shorter than a second).

#include <cairo.h>

#include <cstdint>
#include <string>
#include <vector>

#include "base/constants.hpp"
#include "plot/drawing.hpp"

namespace kelvarin::plot {

// Samples (at rateHz, 6144 Hz unless told) from .. to - 1 across the columns of `area`.
struct TimeScale {
  Box area;
  int64_t from = 0;
  int64_t to = 1;  // past the last sample shown; more than from
  uint32_t rateHz = SAMPLE_RATE;
  // The column that shows `sample`, clamped to the area.
  int column(int64_t sample) const;
  // The first sample that column `x` shows.
  int64_t firstSample(int x) const;
};

struct TimeTick {
  int64_t sample = 0;
  std::string label;
};

// Round times within the scale, far enough apart for their labels.
std::vector<TimeTick> timeTicks(const TimeScale& scale);

// Grid lines at the ticks inside the area and, when `labels`, their labels below it.
void drawTimeGrid(cairo_t* cr, const TimeScale& scale, bool labels);

}  // namespace kelvarin::plot
