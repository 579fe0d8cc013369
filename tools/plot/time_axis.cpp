/*
 * Converts between samples and picture columns, and picks grid times whose labels fit side by
 * side. drawTimeGrid takes its ticks from timeTicks and places each with TimeScale::column, so
 * anything else placed through the same scale lines up with the grid. The scale must span at least
 * one sample, since its length is a divisor.
 */
#include "plot/time_axis.hpp"

#include <algorithm>
#include <array>
#include <cmath>

#include "base/constants.hpp"
#include "detect/stream_position.hpp"

namespace kelvarin::plot {

namespace {

// Steps between labelled times, in milliseconds: what a clock's face and a video
// editor's ruler use, from a hundredth of a second to days.
constexpr std::array<int64_t, 26> STEP_MS{
    10,         20,         50,         100,         200,        500,       1'000,
    2'000,      5'000,      10'000,     15'000,      30'000,     60'000,    120'000,
    300'000,    600'000,    900'000,    1'800'000,   3'600'000,  7'200'000, 10'800'000,
    21'600'000, 43'200'000, 86'400'000, 172'800'000, 345'600'000};

// Room for a label such as "12:00:00" and a gap.
constexpr int LABEL_SPACING_PX = 90;

// h:mm:ss, with the tenths or thousandths when the steps need them.
std::string label(int64_t milliseconds, int64_t stepMs) {
  const std::string text = detect::clockText(milliseconds, 1000);  // h:mm:ss.mmm
  // Four characters cut the point and the thousandths, two leave the tenths: with steps of 200 ms,
  // 0:00:01.400 becomes 0:00:01.4.
  const size_t cut = stepMs % 1000 == 0 ? 4 : stepMs % 100 == 0 ? 2 : 0;
  return text.substr(0, text.size() - cut);
}

}  // namespace

int TimeScale::column(int64_t sample) const {
  const double fraction = static_cast<double>(sample - from) / static_cast<double>(to - from);
  const auto x = static_cast<int>(std::floor(fraction * area.width));
  // Samples outside the stretch land on the edge columns.
  return area.left + std::clamp(x, 0, area.width - 1);
}

int64_t TimeScale::firstSample(int x) const {
  const double fraction = static_cast<double>(x - area.left) / area.width;
  // Rounding up matches the floor in column: with 1000 samples over 300 columns, the second column
  // begins at 3.33, so its first sample is 4.
  return from + static_cast<int64_t>(std::ceil(fraction * static_cast<double>(to - from)));
}

std::vector<TimeTick> timeTicks(const TimeScale& scale) {
  const double rate = scale.rateHz;
  const double seconds = static_cast<double>(scale.to - scale.from) / rate;
  // A width of 1080 has room for 12 labels, so 60 seconds get a step of 5 s (12 steps), as 2 s
  // would need 30.
  const double most = std::max(1.0, static_cast<double>(scale.area.width) / LABEL_SPACING_PX);
  // Stays the step when even the longest gives more labels than fit.
  int64_t step = STEP_MS.back();
  for (int64_t candidate : STEP_MS) {
    if (seconds * 1000 / static_cast<double>(candidate) <= most) {
      step = candidate;
      break;
    }
  }
  std::vector<TimeTick> ticks;
  const double fromMs = static_cast<double>(std::max<int64_t>(scale.from, 0)) * 1000 / rate;
  for (auto k = static_cast<int64_t>(std::ceil(fromMs / static_cast<double>(step)));; ++k) {
    const int64_t milliseconds = k * step;
    // Each tick is computed from k, not from the tick before, so rounding to whole samples does
    // not add up: at 6144 Hz, 10 ms is sample 61 and 20 ms is 123.
    const int64_t sample = std::llround(static_cast<double>(milliseconds) * rate / 1000);
    if (sample >= scale.to) break;
    if (sample >= scale.from) ticks.push_back({sample, label(milliseconds, step)});
  }
  return ticks;
}

void drawTimeGrid(cairo_t* cr, const TimeScale& scale, bool labels) {
  const Box& area = scale.area;
  for (const TimeTick& tick : timeTicks(scale)) {
    const int x = scale.column(tick.sample);
    verticalLine(cr, x, area.top, area.bottom(), GRID);
    if (labels) {
      verticalLine(cr, x, area.bottom() + 1, area.bottom() + 5, FRAME);
      drawText(cr, tick.label, x, area.bottom() + 18, Align::centre);
    }
  }
}

}  // namespace kelvarin::plot
