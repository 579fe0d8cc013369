#pragma once

// What both pictures of a pattern's source share: their margins, captions, a stretch
// of time marked, a spectrogram's colours up to a chosen frequency and its labels.

#include <cairo.h>

#include <cstdint>
#include <string>
#include <utility>

#include "plot/drawing.hpp"
#include "plot/spectrogram.hpp"
#include "plot/time_axis.hpp"

namespace kelvarin::plot {

inline constexpr int SOURCE_LEFT_MARGIN = 64;
inline constexpr int SOURCE_RIGHT_MARGIN = 64;
inline constexpr int SOURCE_HEADER_HEIGHT = 56;  // the title and the verdict
inline constexpr int SOURCE_LABEL_HEIGHT = 26;   // a panel's caption above it
inline constexpr int SOURCE_AXIS_HEIGHT = 30;    // time labels under a panel

// A value from 0 to `top` as a row of the box, 0 at its bottom row.
int rowOf(const Box& box, double value, double top);

// A panel's caption, above it.
void caption(cairo_t* cr, const Box& box, const std::string& text);

// The samples a column shows: at least one, so that a short stretch has no gaps.
std::pair<int64_t, int64_t> columnSamples(const TimeScale& time, int x);

// Samples from .. to - 1 in a box of the scale's time: shaded, its edges drawn.
void markStretch(cairo_t* cr, const TimeScale& time, int64_t from, int64_t to, Colour colour);

// Each row of the box shows the loudest bin of its band of frequencies, from 0 Hz at
// the bottom to `topHz` at the top.
void drawSpectrogram(cairo_t* cr, const Box& area, const Spectrogram& spectrogram, double topHz);
// The row of `hz` in such a box.
int frequencyRow(const Box& area, double topHz, double hz);
// Its labels in kHz, left of the box.
void drawFrequencyLabels(cairo_t* cr, const Box& area, double topHz);

}  // namespace kelvarin::plot
