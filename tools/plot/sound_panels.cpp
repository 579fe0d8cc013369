/*
 * Turns values, frequencies and samples into rows and columns of a box, and draws what the
 * pictures of a pattern's source have in common. rowOf is the base of the vertical scales:
 * frequencyRow uses it, and so do the frequency labels. The spectrogram is the exception: it is
 * computed pixel by pixel into an image of the box's size, which cairo then paints in place, so it
 * stays a bitmap in an SVG or PDF too.
 */
#include "plot/sound_panels.hpp"

#include <algorithm>
#include <array>
#include <cmath>

namespace kelvarin::plot {

namespace {

// The spectrogram's colours, from no power to full scale.
constexpr float QUIETEST_DB = -100;

// -100 dB and below is the first stop, 0 dB and above the last. For -60 dB, t is 0.4 x 4 = 1.6, so
// the colour lies 0.6 of the way from purple to red: about (148, 39, 94).
std::array<uint8_t, 3> spectrumColour(float decibels) {
  // An inferno-like ramp: black, purple, red, orange, pale yellow.
  static constexpr std::array<std::array<double, 3>, 5> STOPS{
      {{0, 0, 4}, {87, 16, 110}, {188, 55, 84}, {249, 142, 9}, {252, 255, 164}}};
  const double t =
      std::clamp((decibels - QUIETEST_DB) / -QUIETEST_DB, 0.0f, 1.0f) * (STOPS.size() - 1);
  // At full scale t is 4, which has no stop after it; the limit makes that the end of the last
  // pair (i = 3, f = 1).
  const auto i = std::min(static_cast<size_t>(t), STOPS.size() - 2);
  const double f = t - static_cast<double>(i);
  std::array<uint8_t, 3> colour{};
  for (size_t c = 0; c < 3; ++c) {
    colour[c] =
        static_cast<uint8_t>(std::lround(STOPS[i][c] + (STOPS[i + 1][c] - STOPS[i][c]) * f));
  }
  return colour;
}

}  // namespace

// In a box 90 high, a value of 1 with top 2 gives 0.5 x 89 = 44.5, rounded to 45 rows above the
// bottom one. `top` must not be 0.
int rowOf(const Box& box, double value, double top) {
  const double fraction = std::clamp(value / top, 0.0, 1.0);
  return box.bottom() - 1 - static_cast<int>(std::lround(fraction * (box.height - 1)));
}

void caption(cairo_t* cr, const Box& box, const std::string& text) {
  drawText(cr, text, box.left, box.top - 8, Align::left);
}

std::pair<int64_t, int64_t> columnSamples(const TimeScale& time, int x) {
  const int64_t from = time.firstSample(x);
  // With fewer samples than columns, two neighbours can start at the same sample; both then show
  // it.
  return {from, std::max(time.firstSample(x + 1), from + 1)};
}

void markStretch(cairo_t* cr, const TimeScale& time, int64_t from, int64_t to, Colour colour) {
  const Box& area = time.area;
  const int left = time.column(from);
  const int right = time.column(to);
  // The column of `to` is included, so even an empty stretch is one column wide and can be seen.
  fillBox(cr, {left, area.top, right - left + 1, area.height}, colour, 0.12);
  verticalLine(cr, left, area.top, area.bottom(), colour);
  verticalLine(cr, right, area.top, area.bottom(), colour);
}

int frequencyRow(const Box& area, double topHz, double hz) {
  return rowOf(area, hz, topHz);
}

void drawSpectrogram(cairo_t* cr, const Box& area, const Spectrogram& spectrogram, double topHz) {
  const SurfaceHandle image(
      cairo_image_surface_create(CAIRO_FORMAT_RGB24, area.width, area.height));
  // cairo asks for a flush before the pixels are touched directly, and for mark_dirty afterwards,
  // so that it does not work from an older state of the image.
  cairo_surface_flush(image.get());
  unsigned char* pixels = cairo_image_surface_get_data(image.get());
  const int stride = cairo_image_surface_get_stride(image.get());
  const size_t bins = spectrogram.bins();
  for (int y = 0; y < area.height; ++y) {
    // The band of row y, counted from the top: with 150 rows up to 7600 Hz, the last row covers 0
    // to about 50.7 Hz. There must be at least one bin, as bins - 1 would wrap round otherwise.
    const double highHz = topHz * (area.height - y) / area.height;
    const double lowHz = topHz * (area.height - y - 1) / area.height;
    const auto firstBin = std::min(
        bins - 1,
        static_cast<size_t>(std::lround(lowHz * spectrogram.frameLength / spectrogram.rateHz)));
    // Never below firstBin, so a row narrower than a bin still shows one.
    const auto lastBin = std::clamp(
        static_cast<size_t>(std::lround(highHz * spectrogram.frameLength / spectrogram.rateHz)),
        firstBin, bins - 1);
    // The stride counts bytes and may be more than four per pixel of the width, so rows are found
    // through it.
    auto* row = reinterpret_cast<uint32_t*>(pixels + static_cast<ptrdiff_t>(y) * stride);
    for (int x = 0; x < area.width; ++x) {
      const auto column = static_cast<size_t>(x) * spectrogram.columns / area.width;
      float loudest = Spectrogram::NO_POWER;
      for (size_t bin = firstBin; bin <= lastBin; ++bin) {
        loudest = std::max(loudest, spectrogram.at(column, bin));
      }
      const std::array<uint8_t, 3> colour = loudest == Spectrogram::NO_POWER
                                                ? std::array<uint8_t, 3>{235, 235, 235}
                                                : spectrumColour(loudest);
      // An RGB24 pixel is a 32-bit number in the machine's byte order, with red in bits 16 to 23.
      row[x] = static_cast<uint32_t>(colour[0]) << 16 | static_cast<uint32_t>(colour[1]) << 8 |
               colour[2];
    }
  }
  cairo_surface_mark_dirty(image.get());
  cairo_save(cr);
  cairo_set_source_surface(cr, image.get(), area.left, area.top);
  cairo_rectangle(cr, area.left, area.top, area.width, area.height);
  cairo_fill(cr);
  cairo_restore(cr);
}

void drawFrequencyLabels(cairo_t* cr, const Box& area, double topHz) {
  double stepHz = 1000;
  // Takes the first step that leaves at most six intervals: 7600 Hz is 7.6 steps of 1 kHz but 3.8
  // of 2 kHz, so the labels are 0, 2, 4 and 6 kHz. Beyond that the widest step stays.
  for (double step : {1000.0, 2000.0, 5000.0, 10000.0, 20000.0}) {
    stepHz = step;
    if (topHz / step <= 6) break;
  }
  for (double hz = 0; hz <= topHz; hz += stepHz) {
    drawText(cr, std::to_string(static_cast<int>(hz / 1000)) + " kHz", area.left - 6,
             frequencyRow(area, topHz, hz) + 4, Align::right);
  }
}

}  // namespace kelvarin::plot
