/*
 * Draws a scan's picture from a ValueTimeline, walking every box column by column and asking the
 * timeline only for what lies between that column's first sample and the next one's. scanPanels
 * places the boxes, and scanPictureHeight adds up the same constants, so the two have to change
 * together. drawScanPicture paints each panel from back to front: grids, values, threshold,
 * occurrence marks, caption, outline. All panels share one time span and one value scale, which
 * makes them comparable by eye. writeScanPicture hands this drawing to writePicture together with
 * the size.
 */
#include "plot/scan_picture.hpp"

#include <algorithm>
#include <cmath>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "base/constants.hpp"
#include "base/printable_text.hpp"
#include "detect/stream_position.hpp"
#include "plot/picture_file.hpp"
#include "plot/time_axis.hpp"

namespace kelvarin::plot {

namespace {

constexpr int LEFT_MARGIN = 56;
constexpr int RIGHT_MARGIN = 40;
constexpr int TITLE_HEIGHT = 34;
constexpr int LABEL_HEIGHT = 26;  // the pattern's name above its box
constexpr int AXIS_HEIGHT = 34;   // the time labels under the last box
constexpr int MARK_HALF_WIDTH = 4;
constexpr int MARK_HEIGHT = 7;
constexpr int DOT_HALF = 2;  // a candidate's value: a dot of 5 x 5 pixels
constexpr int LEGEND_SWATCH = 9;

// Taller boxes for a few patterns, and still a page of them for 64.
int panelHeight(size_t patternCount) {
  return patternCount <= 3 ? 160 : patternCount <= 8 ? 110 : 70;
}

// Maps a value to a pixel row of one panel; `top` must not be 0, since row() divides by it.
struct ValueScale {
  Box area;
  uint16_t top = 100;
  int row(double value) const {
    // Values outside 0 .. top are held at the box's edge rows, so nothing is drawn outside the
    // panel. In a box 160 high with top 100, the value 50 gives 0.5 x 159 = 79.5, rounded to 80
    // rows above the bottom one.
    const double fraction = std::clamp(value / top, 0.0, 1.0);
    return area.bottom() - 1 - static_cast<int>(std::lround(fraction * (area.height - 1)));
  }
};

// h:mm:ss, the seconds rounded up so that a recording never looks shorter.
std::string durationText(int64_t samples) {
  // Integer division after adding one sample less than a second rounds up: 6145 samples give 12288
  // / 6144 = 2 seconds, while 6144 stay at 1.
  const std::string text =
      detect::clockText((samples + SAMPLE_RATE - 1) / SAMPLE_RATE * SAMPLE_RATE);
  // Cuts the last four characters, which leaves h:mm:ss; the time is a whole second by now, so no
  // part of it is lost.
  return text.substr(0, text.size() - 4);
}

std::string occurrencesText(uint32_t count) {
  return count == 1 ? "1 occurrence" : std::to_string(count) + " occurrences";
}

void drawValueGrid(cairo_t* cr, const ValueScale& values) {
  const Box& area = values.area;
  // A top of 100 gives lines at 25, 50, 75 and 100, a top of 200 lines at 50, 100, 150 and 200.
  // The step is at least 25 for whatever top, so the loop below ends.
  const uint16_t step = values.top <= 100 ? 25 : static_cast<uint16_t>(values.top / 4);
  for (int value = 0; value <= values.top; value += step) {
    const int y = values.row(value);
    // Zero gets its label but no grid line.
    if (value != 0) horizontalLine(cr, y, area.left, area.right(), GRID);
    drawText(cr, std::to_string(value), area.left - 6, y + 4, Align::right);
  }
}

// Each column from its lowest to its highest value; the sample before the column
// counts too, so that a step at a column's edge is drawn joined. Neighbouring columns
// alike are one box, which keeps an SVG or PDF of level blocks small.
void drawTrace(cairo_t* cr, const ScanPicture& picture, size_t series, const TimeScale& time,
               const ValueScale& values, Colour colour) {
  const Box& area = values.area;
  std::optional<Box> run;
  for (int x = area.left; x < area.right(); ++x) {
    const ValueRange range =
        picture.timeline->range(series, time.firstSample(x) - 1, time.firstSample(x + 1));
    std::optional<Box> column;
    // A column without values stays empty, which also ends the run before it, so gaps in the
    // series stay gaps in the picture. The + 1 makes a column whose low and high share a row one
    // pixel high.
    if (!range.empty()) {
      const int top = values.row(range.high);
      column = Box{x, top, 1, values.row(range.low) + 1 - top};
    }
    // Compares rows, not values: two columns whose values differ by less than a row still join
    // into one box.
    if (run && column && run->top == column->top && run->height == column->height) {
      ++run->width;
      continue;
    }
    if (run) fillBox(cr, *run, colour);
    run = column;
  }
  // The loop only fills a run when a different column follows, so the last one is still waiting
  // here.
  if (run) fillBox(cr, *run, colour);
}

// Values at instants: in each column a dot at the highest, a line down to the lowest.
void drawInstants(cairo_t* cr, const ScanPicture& picture, size_t series, const TimeScale& time,
                  const ValueScale& values) {
  const Box& area = values.area;
  for (int x = area.left; x < area.right(); ++x) {
    // Unlike drawTrace, this does not look at the sample before the column: an instant holds for
    // no time, and would otherwise show up in the next column too.
    const ValueRange range =
        picture.timeline->range(series, time.firstSample(x), time.firstSample(x + 1));
    if (range.empty()) continue;
    const int top = values.row(range.high);
    verticalLine(cr, x, top, values.row(range.low) + 1, TRACE);
    // The dot is cut at the box's edges: in the leftmost column only 3 of its 5 pixels in width
    // remain.
    const int left = std::max(x - DOT_HALF, area.left);
    const int right = std::min(x + DOT_HALF + 1, area.right());
    const int upper = std::max(top - DOT_HALF, area.top);
    fillBox(cr, {left, upper, right - left, std::min(top + DOT_HALF + 1, area.bottom()) - upper},
            TRACE);
  }
}

// Which colour is which, ending at `right` on the baseline `y`.
void drawLegend(cairo_t* cr, int right, int y,
                const std::vector<std::pair<Colour, std::string>>& entries) {
  cairo_save(cr);
  // cairo measures text with the context's current font, so it is set before the extents are
  // taken; save and restore keep the change from the caller.
  cairo_select_font_face(cr, "sans-serif", CAIRO_FONT_SLANT_NORMAL, CAIRO_FONT_WEIGHT_NORMAL);
  cairo_set_font_size(cr, FONT_SIZE);
  double x = right;
  // Goes from the last entry to the first because only the right end is fixed; the entries still
  // read left to right in the order given. With a text 100 wide ending at 1160, its swatch starts
  // at 1160 - 115 = 1045 and the next text ends at 1029.
  for (auto entry = entries.rbegin(); entry != entries.rend(); ++entry) {
    cairo_text_extents_t extents{};
    cairo_text_extents(cr, entry->second.c_str(), &extents);
    drawText(cr, entry->second, x, y, Align::right);
    x -= extents.x_advance + 6 + LEGEND_SWATCH;
    fillBox(cr, {static_cast<int>(x), y - LEGEND_SWATCH, LEGEND_SWATCH, LEGEND_SWATCH},
            entry->first);
    x -= 16;
  }
  cairo_restore(cr);
}

// A triangle at the top and a line down to the occurrence's value, at its start.
uint32_t drawOccurrences(cairo_t* cr, const ScanPicture& picture, size_t series,
                         const TimeScale& time, const ValueScale& values) {
  const Box& area = values.area;
  uint32_t count = 0;
  for (int x = area.left; x < area.right(); ++x) {
    const OccurrenceMark mark =
        picture.timeline->occurrence(series, time.firstSample(x), time.firstSample(x + 1));
    if (mark.count == 0) continue;
    // Occurrences that fall in one column share a mark but are all counted, so the caption's
    // number can be higher than the number of triangles.
    count += mark.count;
    verticalLine(cr, x, area.top, values.row(mark.value) + 1, OCCURRENCE);
    cairo_save(cr);
    // Without antialiasing the triangle's pixels have exactly the OCCURRENCE colour, which a
    // reader of the pixels relies on.
    cairo_set_antialias(cr, CAIRO_ANTIALIAS_NONE);
    setColour(cr, OCCURRENCE);
    // From x - 4 to x + 5 the base covers 9 pixels, with pixel column x in the middle and the tip
    // at that pixel's centre.
    cairo_move_to(cr, x - MARK_HALF_WIDTH, area.top);
    cairo_line_to(cr, x + MARK_HALF_WIDTH + 1, area.top);
    cairo_line_to(cr, x + 0.5, area.top + MARK_HEIGHT);
    cairo_close_path(cr);
    cairo_fill(cr);
    cairo_restore(cr);
  }
  return count;
}

}  // namespace

// One pattern gives a box at (56, 60), 1104 wide and 160 high. Every further panel starts a
// label's height below the one before.
std::vector<Box> scanPanels(size_t patternCount) {
  std::vector<Box> panels;
  const int height = panelHeight(patternCount);
  int top = TITLE_HEIGHT;
  for (size_t p = 0; p < patternCount; ++p) {
    top += LABEL_HEIGHT;
    panels.push_back({LEFT_MARGIN, top, SCAN_PICTURE_WIDTH - LEFT_MARGIN - RIGHT_MARGIN, height});
    top += height;
  }
  return panels;
}

// One pattern takes 34 + (26 + 160) + 34 = 254 rows, 64 patterns take 34 + 64 x (26 + 70) + 34 =
// 6212.
int scanPictureHeight(size_t patternCount) {
  return TITLE_HEIGHT +
         static_cast<int>(patternCount) * (LABEL_HEIGHT + panelHeight(patternCount)) + AXIS_HEIGHT;
}

// Above 100 the highest value is rounded up to the next multiple of 50: 101 gives 150 / 50 x 50 =
// 150, and 150 stays 150.
uint16_t scanValueTop(const ValueTimeline& timeline) {
  const uint16_t highest = timeline.highest();
  return highest <= 100 ? 100 : static_cast<uint16_t>((highest + 49) / 50 * 50);
}

void drawScanPicture(cairo_t* cr, const ScanPicture& picture) {
  // At least one sample, so that the time scale of an empty recording still spans something.
  const int64_t length = std::max<int64_t>(picture.samples, 1);
  drawText(cr,
           base::printableText(picture.recordingName) + "    " + durationText(length) + "    " +
               std::to_string(picture.patterns.size()) +
               (picture.patterns.size() == 1 ? " pattern" : " patterns"),
           LEFT_MARGIN, 22, Align::left, TITLE_FONT_SIZE);
  const std::vector<Box> panels = scanPanels(picture.patterns.size());
  const uint16_t top = scanValueTop(*picture.timeline);
  for (size_t p = 0; p < picture.patterns.size(); ++p) {
    const ScanPicturePattern& pattern = picture.patterns[p];
    const TimeScale time{panels[p], 0, length};
    const ValueScale values{panels[p], top};
    // Only the last panel gets time labels; AXIS_HEIGHT leaves room for them just once.
    drawTimeGrid(cr, time, p + 1 == panels.size());
    drawValueGrid(cr, values);
    if (picture.values == ScanValues::spectrum) {
      // The scores' series come after all the patterns' own, hence the offset. They are drawn
      // first so that the dots lie on top.
      drawTrace(cr, picture, picture.patterns.size() + p, time, values, FIRST_STAGE);
      drawInstants(cr, picture, p, time, values);
      drawLegend(cr, panels[p].right(), panels[p].top - 8,
                 {{FIRST_STAGE, "first stage's score × 100, every 10 ms"},
                  {TRACE, "value of each sound the second stage checked"}});
    } else {
      drawTrace(cr, picture, p, time, values, TRACE);
    }
    // A threshold above the scale's top is drawn in the top row; the number beside it still tells
    // its real value.
    const int thresholdRow = values.row(pattern.threshold);
    horizontalLine(cr, thresholdRow, panels[p].left, panels[p].right(), LIMIT);
    drawText(cr, std::to_string(pattern.threshold), panels[p].right() + 4, thresholdRow + 4,
             Align::left, FONT_SIZE, LIMIT);
    // The marks come before the caption because drawing them is what counts the occurrences.
    const uint32_t count = drawOccurrences(cr, picture, p, time, values);
    drawText(cr,
             base::printableText(pattern.name) + "    threshold " +
                 std::to_string(pattern.threshold) + "    " + occurrencesText(count),
             panels[p].left, panels[p].top - 8, Align::left);
    outline(cr, panels[p]);
  }
}

void writeScanPicture(const std::filesystem::path& file, const ScanPicture& picture) {
  writePicture(file, SCAN_PICTURE_WIDTH, scanPictureHeight(picture.patterns.size()),
               [&](cairo_t* cr) { drawScanPicture(cr, picture); });
}

}  // namespace kelvarin::plot
