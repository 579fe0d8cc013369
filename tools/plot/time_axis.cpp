#include "plot/time_axis.hpp"

#include <algorithm>
#include <array>
#include <cmath>

#include "base/constants.hpp"
#include "detect/stream_position.hpp"

namespace kelvarin::plot {

namespace {

// Steps between labelled times, in tenths of a second: what a clock's face and a
// video editor's ruler use, from half a second (a whole number of samples) to days.
constexpr std::array<int64_t, 20> STEP_TENTHS{5,     10,     20,     50,     100,    150,    300,
                                              600,   1200,   3000,   6000,   9000,   18000,  36000,
                                              72000, 108000, 216000, 432000, 864000, 1728000};

// Room for a label such as "12:00:00" and a gap.
constexpr int LABEL_SPACING_PX = 90;

// h:mm:ss, with the tenths when the steps need them.
std::string label(int64_t sample, int64_t stepTenths) {
  const std::string text = detect::clockText(sample);  // h:mm:ss.mmm
  return text.substr(0, text.size() - (stepTenths % 10 == 0 ? 4 : 2));
}

}  // namespace

int TimeScale::column(int64_t sample) const {
  const double fraction = static_cast<double>(sample - from) / static_cast<double>(to - from);
  const auto x = static_cast<int>(std::floor(fraction * area.width));
  return area.left + std::clamp(x, 0, area.width - 1);
}

int64_t TimeScale::firstSample(int x) const {
  const double fraction = static_cast<double>(x - area.left) / area.width;
  return from + static_cast<int64_t>(std::ceil(fraction * static_cast<double>(to - from)));
}

std::vector<TimeTick> timeTicks(const TimeScale& scale) {
  const double seconds = static_cast<double>(scale.to - scale.from) / SAMPLE_RATE;
  const double most = std::max(1.0, static_cast<double>(scale.area.width) / LABEL_SPACING_PX);
  int64_t step = STEP_TENTHS.back();
  for (int64_t candidate : STEP_TENTHS) {
    if (seconds * 10 / static_cast<double>(candidate) <= most) {
      step = candidate;
      break;
    }
  }
  const int64_t stepSamples = step * SAMPLE_RATE / 10;
  std::vector<TimeTick> ticks;
  const int64_t first = (scale.from + stepSamples - 1) / stepSamples * stepSamples;
  for (int64_t sample = std::max<int64_t>(first, 0); sample < scale.to; sample += stepSamples) {
    ticks.push_back({sample, label(sample, step)});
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
