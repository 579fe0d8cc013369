/*
 * Draws the picture of a 3 s pattern within its recording: waveform, spectrogram and rising-sample
 * counts over the whole recording, then the chosen 3 s enlarged. One layout function places all
 * panels and also yields the picture's height and the box of the counts that callers can ask for.
 * The pattern is prepared once for the verdict, the enlarged window and the dot, while the curve
 * of counts prepares a pattern for each start it samples. Marks, outlines and the dot come after
 * the panels' contents, because later drawing covers earlier.
 */
#include "plot/pattern_picture.hpp"

#include <cairo.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <cmath>
#include <stdexcept>

#include "base/constants.hpp"
#include "base/printable_text.hpp"
#include "common/pattern_loading.hpp"
#include "detect/patterns.hpp"
#include "detect/stream_position.hpp"
#include "plot/drawing.hpp"
#include "plot/picture_file.hpp"
#include "plot/sound_panels.hpp"
#include "plot/spectrogram.hpp"
#include "plot/time_axis.hpp"

namespace kelvarin::plot {

namespace {

constexpr int WAVE_HEIGHT = 100;
constexpr int SPECTRUM_HEIGHT = 170;
constexpr int RISES_HEIGHT = 100;
constexpr int STRIP_HEIGHT = 30;  // the window's rising samples, under its waveform
constexpr int DOT_HALF = 3;
// Starts whose rises are counted for one column of a long recording.
constexpr size_t STARTS_PER_COLUMN = 4;

// The panels' inner areas, without captions, labels or outlines, which are drawn in the space
// between them.
struct Layout {
  Box wave, spectrum, rises, window, strip;
};

// Works downwards, each top taken from the bottom of the panel before, so a changed height moves
// everything below it and the picture's total height with it.
Layout layout() {
  const int width = PATTERN_PICTURE_WIDTH - SOURCE_LEFT_MARGIN - SOURCE_RIGHT_MARGIN;
  Layout result;
  int top = SOURCE_HEADER_HEIGHT + SOURCE_LABEL_HEIGHT;
  result.wave = {SOURCE_LEFT_MARGIN, top, width, WAVE_HEIGHT};
  top = result.wave.bottom() + SOURCE_LABEL_HEIGHT;
  result.spectrum = {SOURCE_LEFT_MARGIN, top, width, SPECTRUM_HEIGHT};
  top = result.spectrum.bottom() + SOURCE_LABEL_HEIGHT;
  result.rises = {SOURCE_LEFT_MARGIN, top, width, RISES_HEIGHT};
  top = result.rises.bottom() + SOURCE_AXIS_HEIGHT + SOURCE_LABEL_HEIGHT;
  result.window = {SOURCE_LEFT_MARGIN, top, width, WAVE_HEIGHT};
  result.strip = {SOURCE_LEFT_MARGIN, result.window.bottom() + 2, width, STRIP_HEIGHT};
  return result;
}

// Draws one vertical line per pixel column from the lowest to the highest sample in it, so short
// peaks survive however many samples share a column. `firstSample` is the recording's number for
// samples[0]; the time scale counts in the recording's numbers.
void drawWaveform(cairo_t* cr, const TimeScale& time, std::span<const uint8_t> samples,
                  int64_t firstSample) {
  const Box& area = time.area;
  // 128 is the middle of the unsigned 8-bit range, the level of silence.
  horizontalLine(cr, rowOf(area, 128, 255), area.left, area.right(), GRID);
  for (int x = area.left; x < area.right(); ++x) {
    const auto [from, to] = columnSamples(time, x);
    const int64_t begin = std::max<int64_t>(from - firstSample, 0);
    const int64_t end = std::min<int64_t>(to - firstSample, static_cast<int64_t>(samples.size()));
    // Also guards the next line: for an empty range minmax_element returns its end, which must not
    // be read.
    if (begin >= end) continue;
    const auto [low, high] = std::minmax_element(samples.begin() + begin, samples.begin() + end);
    // Larger values lie higher up, so the highest sample gives the top row. The 1 is added because
    // the bottom row is exclusive: a column of equal samples still shows one pixel.
    verticalLine(cr, x, rowOf(area, *high, 255), rowOf(area, *low, 255) + 1, TRACE);
  }
}

// The frequency labels, and the line above which 6144 Hz keeps nothing.
void drawFrequencyAxis(cairo_t* cr, const Box& area, const Spectrogram& spectrogram) {
  const double nyquist = spectrogram.rateHz / 2.0;
  drawFrequencyLabels(cr, area, nyquist);
  constexpr double KEPT_HZ = SAMPLE_RATE / 2.0;
  // A recording at 44,100 Hz reaches 22,050 Hz and gets the line at 3,072 Hz. At 6144 Hz or less
  // the panel ends at or below that frequency, and there is nothing to mark.
  if (nyquist > KEPT_HZ) {
    const int row = frequencyRow(area, nyquist, KEPT_HZ);
    horizontalLine(cr, row, area.left, area.right(), LIMIT);
    drawText(cr, "3,072 Hz", area.right() + 4, row + 4, Align::left, FONT_SIZE, LIMIT);
  }
}

void drawSpectrogramPanel(cairo_t* cr, const PatternPicture& picture, const Box& area) {
  // The source file is read again here. A runtime error from that becomes the panel's caption, and
  // the rest of the picture is still drawn.
  try {
    const Spectrogram spectrogram =
        fileSpectrogram(picture.sourceFile, static_cast<size_t>(area.width));
    caption(cr, area,
            "Spectrogram at the recording's own rate, " + std::to_string(spectrogram.rateHz) +
                " Hz: the comparison hears only what lies below 3,072 Hz");
    drawSpectrogram(cr, area, spectrogram, spectrogram.rateHz / 2.0);
    drawFrequencyAxis(cr, area, spectrogram);
  } catch (const std::runtime_error& error) {
    caption(cr, area, "No spectrogram: " + base::printableText(error.what()));
  }
}

// Needs start + PATTERN_SAMPLES to be within the recording: the span is built from a bare pointer
// and checks nothing.
unsigned risesFrom(std::span<const uint8_t> recording, size_t start) {
  return detect::preparePattern(
             std::span<const uint8_t, PATTERN_SAMPLES>(recording.data() + start, PATTERN_SAMPLES))
      .rises();
}

// For each column the most rises that 3 s from one of its starts hold.
void drawRises(cairo_t* cr, const TimeScale& time, std::span<const uint8_t> recording) {
  const Box& area = time.area;
  // Drawn before the length check, so a recording shorter than 3 s still shows the count needed,
  // without a curve.
  horizontalLine(cr, rowOf(area, detect::RISES_NEEDED, PATTERN_SAMPLES), area.left, area.right(),
                 LIMIT);
  if (recording.size() < PATTERN_SAMPLES) return;
  const auto lastStart = static_cast<int64_t>(recording.size() - PATTERN_SAMPLES);
  std::optional<int> previousRow;
  for (int x = area.left; x < area.right(); ++x) {
    const auto [from, to] = columnSamples(time, x);
    // Starts in the last 3 s have too few samples after them, so the curve ends before the right
    // edge.
    if (from > lastStart) break;
    const int64_t end = std::min(to, lastStart + 1);
    // A column of 100 starts is sampled at 0, 25, 50 and 75. The division rounds down, so a few
    // more can be taken: 7 starts give a step of 1 and all 7 are counted.
    const int64_t step = std::max<int64_t>(1, (end - from) / STARTS_PER_COLUMN);
    unsigned most = 0;
    for (int64_t start = from; start < end; start += step) {
      most = std::max(most, risesFrom(recording, static_cast<size_t>(start)));
    }
    const int row = rowOf(area, most, PATTERN_SAMPLES);
    // The line spans from the previous column's row to this one, which joins the columns into an
    // unbroken curve.
    const int top = std::min(row, previousRow.value_or(row));
    const int bottom = std::max(row, previousRow.value_or(row));
    verticalLine(cr, x, top, bottom + 1, TRACE);
    previousRow = row;
  }
}

void drawRisesAxis(cairo_t* cr, const Box& area) {
  // 9216 is half of the 18,432 samples in 3 s and labels the middle of the panel.
  for (unsigned count : {0u, 9216u, unsigned{PATTERN_SAMPLES}}) {
    drawText(cr, std::to_string(count), area.left - 6, rowOf(area, count, PATTERN_SAMPLES) + 4,
             Align::right);
  }
  drawText(cr, std::to_string(detect::RISES_NEEDED), area.right() + 4,
           rowOf(area, detect::RISES_NEEDED, PATTERN_SAMPLES) + 4, Align::left, FONT_SIZE, LIMIT);
}

// The words are stored last first, with the earliest sample in the top bit of its word. Sample 17
// is therefore in the last word but one, shifted down by 15 - 1 = 14.
bool rises(const engine::SlopeBits& bits, size_t sample) {
  const uint16_t word = bits.words[SLOPE_WORDS - 1 - sample / 16];
  return (word >> (15 - sample % 16) & 1) != 0;
}

// The 3 s themselves: their waveform and, under it, the share of their samples that rise.
void drawWindow(cairo_t* cr, const Layout& boxes, std::span<const uint8_t> recording, size_t start,
                const detect::PreparedPattern& prepared) {
  // The scales keep the recording's own sample numbers, so the time labels under the strip give
  // places in the recording, not in the window.
  const auto first = static_cast<int64_t>(start);
  const TimeScale time{boxes.window, first, first + PATTERN_SAMPLES};
  caption(cr, boxes.window,
          "The 3 s taken, and under them their rising samples: " +
              std::to_string(prepared.rises()) + " of " + std::to_string(PATTERN_SAMPLES));
  drawTimeGrid(cr, time, false);
  drawWaveform(cr, time, recording.subspan(start, PATTERN_SAMPLES), first);
  outline(cr, boxes.window);
  const TimeScale stripTime{boxes.strip, first, first + PATTERN_SAMPLES};
  for (int x = boxes.strip.left; x < boxes.strip.right(); ++x) {
    const auto [from, to] = columnSamples(stripTime, x);
    unsigned rising = 0;
    for (int64_t sample = from; sample < to; ++sample) {
      rising += rises(prepared.bits, static_cast<size_t>(sample - first)) ? 1 : 0;
    }
    const double share = static_cast<double>(rising) / static_cast<double>(to - from);
    // With 8 of a column's 16 samples rising, the share is 0.5 and the bar fills 15 of the strip's
    // 30 rows.
    const int height = static_cast<int>(std::lround(share * boxes.strip.height));
    fillBox(cr, {x, boxes.strip.bottom() - height, 1, height}, WINDOW);
  }
  drawTimeGrid(cr, stripTime, true);
  outline(cr, boxes.strip);
}

// `prepared` is null when the picture has no window. When it is set, windowStart must be set too,
// because the refused case reads the samples from there.
std::string verdict(const PatternPicture& picture, const detect::PreparedPattern* prepared) {
  if (!prepared) return "Shorter than 3 s: no pattern can be cut from it";
  if (!prepared->accepted()) {
    const std::span<const uint8_t, PATTERN_SAMPLES> samples(
        picture.recording.data() + *picture.windowStart, PATTERN_SAMPLES);
    // The prepared pattern tells that it is refused but not why, so the samples are judged again
    // for the reason.
    const tools::Refusal refusal =
        tools::refusalOf(samples, tools::PatternOrigin{picture.sourceFile, *picture.windowStart});
    return "Refused, " + tools::reasonWords(refusal.reason) + ": only " +
           std::to_string(prepared->rises()) + " of " + std::to_string(PATTERN_SAMPLES) +
           " samples rise, " + std::to_string(detect::RISES_NEEDED) + " are needed";
  }
  return "Accepted: " + std::to_string(prepared->rises()) + " of " +
         std::to_string(PATTERN_SAMPLES) + " samples rise, " +
         std::to_string(detect::RISES_NEEDED) + " are needed";
}

void drawPatternPicture(cairo_t* cr, const PatternPicture& picture) {
  const Layout boxes = layout();
  // Filled exactly when windowStart is set; the later steps test windowStart and then use this
  // without a check of its own.
  std::optional<detect::PreparedPattern> prepared;
  if (picture.windowStart) {
    prepared = detect::preparePattern(std::span<const uint8_t, PATTERN_SAMPLES>(
        picture.recording.data() + *picture.windowStart, PATTERN_SAMPLES));
  }
  std::string title = base::printableText(picture.what);
  if (!title.empty())
    title[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(title[0])));
  drawText(cr, title, SOURCE_LEFT_MARGIN, 22, Align::left, TITLE_FONT_SIZE);
  drawText(cr, verdict(picture, prepared ? &*prepared : nullptr), SOURCE_LEFT_MARGIN, 44,
           Align::left, TITLE_FONT_SIZE, prepared && prepared->accepted() ? WINDOW : LIMIT);

  // At least 1, so that an empty recording still gives the time scales a stretch of some length.
  const auto length = std::max<int64_t>(static_cast<int64_t>(picture.recording.size()), 1);
  const TimeScale waveTime{boxes.wave, 0, length};
  caption(cr, boxes.wave, "Waveform as the card records it: 6144 Hz, 8-bit, mono");
  drawTimeGrid(cr, waveTime, false);
  drawWaveform(cr, waveTime, picture.recording, 0);

  drawSpectrogramPanel(cr, picture, boxes.spectrum);

  const TimeScale risesTime{boxes.rises, 0, length};
  caption(cr, boxes.rises,
          "Rising samples in the 3 s from each start; the comparison needs " +
              std::to_string(detect::RISES_NEEDED) + " of " + std::to_string(PATTERN_SAMPLES));
  drawTimeGrid(cr, risesTime, true);
  drawRises(cr, risesTime, picture.recording);
  drawRisesAxis(cr, boxes.rises);

  if (picture.windowStart) {
    // The spectrogram comes from the source at its own rate, but its width stands for the same
    // time, so the window is marked on it with the 6144 Hz sample numbers.
    for (const TimeScale& time : {waveTime, TimeScale{boxes.spectrum, 0, length}, risesTime}) {
      const auto start = static_cast<int64_t>(*picture.windowStart);
      markStretch(cr, time, start, start + PATTERN_SAMPLES, WINDOW);
    }
    drawWindow(cr, boxes, picture.recording, *picture.windowStart, *prepared);
  }
  for (const Box& box : {boxes.wave, boxes.spectrum, boxes.rises}) outline(cr, box);
  if (picture.windowStart) {
    // Over the outline, so that a count of 0 is seen whole.
    const int x = risesTime.column(static_cast<int64_t>(*picture.windowStart));
    // Placed at the window's own count, which can lie off the curve: the curve shows the most
    // among the starts it sampled in a column.
    const int y = rowOf(boxes.rises, prepared->rises(), PATTERN_SAMPLES);
    fillBox(cr, {x - DOT_HALF, y - DOT_HALF, 2 * DOT_HALF + 1, 2 * DOT_HALF + 1}, WINDOW);
  }
}

}  // namespace

// Taken from the same layout the drawing uses, so the box agrees with where the curve is drawn.
Box patternRisesBox() {
  return layout().rises;
}

int patternPictureHeight() {
  const Layout boxes = layout();
  return boxes.strip.bottom() + SOURCE_AXIS_HEIGHT;
}

void writePatternPicture(const std::filesystem::path& file, const PatternPicture& picture) {
  writePicture(file, PATTERN_PICTURE_WIDTH, patternPictureHeight(),
               [&](cairo_t* cr) { drawPatternPicture(cr, picture); });
}

}  // namespace kelvarin::plot
