/*
 * Shows how a stretch of a recording was judged as the source of a pattern: a verdict on top, then
 * the whole recording, then the stretch alone, each as a waveform over its spectrogram. The result
 * in picture.check steers the verdict's words, the colours, the marks and the extra lines that
 * show the reason for a refusal. Positions are in the recording's own samples throughout, with the
 * stretch starting at picture.first. The recording is read from its file again while drawing,
 * whereas the stretch comes from memory, so the lower half does not depend on the file. layout()
 * is the one source of the boxes and of the picture's height.
 */
#include "plot/sound_pattern_picture.hpp"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <optional>
#include <stdexcept>

#include "base/printable_text.hpp"
#include "detect/spectrum/analysis.hpp"
#include "detect/stream_position.hpp"
#include "plot/picture_file.hpp"
#include "plot/sound_panels.hpp"
#include "plot/spectrogram.hpp"
#include "plot/time_axis.hpp"
#include "plot/waveform.hpp"

namespace kelvarin::plot {

namespace {

namespace spectrum = detect::spectrum;
using spectrum::SoundRefusal;

constexpr int WAVE_HEIGHT = 90;
constexpr int SPECTRUM_HEIGHT = 120;
constexpr int STRETCH_HEIGHT = 120;
constexpr int STRETCH_SPECTRUM_HEIGHT = 150;
constexpr int VERDICT_MARK = 10;
// The stretch's waveform is scaled to its peak, with room above it.
constexpr float PEAK_ROOM = 1.25f;
// A bracket of the length a pattern needs or may have, under the stretch's top.
constexpr int BRACKET_ROW = 6;
constexpr int BRACKET_TICK = 4;

// Stacks the boxes from the top: waveform at rows 82 to 172, its spectrogram at 198 to 318, the
// stretch at 374 to 494 and its spectrogram at 520 to 670. Only the spectrograms have room for
// time labels under them; each waveform shares the axis of the box below it.
SoundPatternBoxes layout() {
  const int width = SOUND_PATTERN_PICTURE_WIDTH - SOURCE_LEFT_MARGIN - SOURCE_RIGHT_MARGIN;
  SoundPatternBoxes boxes;
  // The mark's bottom edge is at 44, the baseline of the verdict's text, so that the two stand on
  // one line.
  boxes.verdict = {SOURCE_LEFT_MARGIN, 44 - VERDICT_MARK, VERDICT_MARK, VERDICT_MARK};
  int top = SOURCE_HEADER_HEIGHT + SOURCE_LABEL_HEIGHT;
  boxes.wave = {SOURCE_LEFT_MARGIN, top, width, WAVE_HEIGHT};
  top = boxes.wave.bottom() + SOURCE_LABEL_HEIGHT;
  boxes.spectrum = {SOURCE_LEFT_MARGIN, top, width, SPECTRUM_HEIGHT};
  top = boxes.spectrum.bottom() + SOURCE_AXIS_HEIGHT + SOURCE_LABEL_HEIGHT;
  boxes.stretch = {SOURCE_LEFT_MARGIN, top, width, STRETCH_HEIGHT};
  top = boxes.stretch.bottom() + SOURCE_LABEL_HEIGHT;
  boxes.stretchSpectrum = {SOURCE_LEFT_MARGIN, top, width, STRETCH_SPECTRUM_HEIGHT};
  return boxes;
}

bool refused(const SoundPatternPicture& picture) {
  return picture.check.reason != SoundRefusal::none;
}

// The sound kept, in the recording's samples; none for a silent one.
std::optional<std::pair<int64_t, int64_t>> keptStretch(const SoundPatternPicture& picture) {
  if (picture.check.reason == SoundRefusal::silent || picture.check.trim.count == 0) {
    return std::nullopt;
  }
  // The trim counts from the stretch's start: a stretch at 1000 with 200 samples trimmed off and
  // 3000 kept gives 1200 up to, but not including, 4200.
  const auto from = static_cast<int64_t>(picture.first + picture.check.trim.first);
  return std::pair{from, from + static_cast<int64_t>(picture.check.trim.count)};
}

std::string placeText(int64_t sample, uint32_t rateHz) {
  return detect::secondsText(sample, rateHz) + " s (" + detect::clockText(sample, rateHz) + ")";
}

std::string verdict(const SoundPatternPicture& picture) {
  // The refusal's text continues the sentence after "it".
  if (refused(picture)) return "Refused: it " + picture.check.refusal.value_or("");
  // A sound that was taken must have a trim of at least one sample, or value() throws.
  const auto kept = keptStretch(picture).value();
  const auto before = static_cast<int64_t>(picture.check.trim.first);
  // What is left behind the sound kept: of 5000 samples with 200 cut at the start and 3000 kept,
  // 1800 are cut at the end.
  const int64_t after = static_cast<int64_t>(picture.stretch.size()) - before -
                        static_cast<int64_t>(picture.check.trim.count);
  const std::string taken = "Taken: the " +
                            detect::secondsText(kept.second - kept.first, picture.rateHz) +
                            " s of sound from " + placeText(kept.first, picture.rateHz);
  if (before == 0 && after == 0) return taken + ", with no quiet start or end to cut away";
  return taken + ", its quiet start (" + detect::secondsText(before, picture.rateHz) +
         " s) and end (" + detect::secondsText(after, picture.rateHz) + " s) cut away";
}

// A recording holds nothing above half its rate, so one at 8000 Hz is shown up to 4000 Hz at most.
double bandTopHz(uint32_t rateHz) {
  return std::min(spectrum::HIGHEST_BAND_HZ, rateHz / 2.0);
}

// Makes the same choice as bandTopHz, in words. The 7,600 is written out and does not follow
// HIGHEST_BAND_HZ when that changes.
std::string bandText(uint32_t rateHz) {
  return rateHz / 2.0 < spectrum::HIGHEST_BAND_HZ
             ? "up to " + std::to_string(rateHz / 2) + " Hz, all the recording holds"
             : "up to 7,600 Hz, the top of the bands the spectrum method compares";
}

void drawSpectrogramBox(cairo_t* cr, const Box& area, const Spectrogram& spectrogram) {
  const double top = bandTopHz(spectrogram.rateHz);
  drawSpectrogram(cr, area, spectrogram, top);
  drawFrequencyLabels(cr, area, top);
}

// The stretch examined and the sound kept, in a box of the scale's time.
void markKept(cairo_t* cr, const SoundPatternPicture& picture, const TimeScale& time,
              bool withStretch) {
  // The stretch is marked first, so that the sound's colour lies over the grey. The stretch's own
  // panels leave it out, since there it would only frame what is already the subject.
  if (withStretch) {
    const auto first = static_cast<int64_t>(picture.first);
    markStretch(cr, time, first, first + static_cast<int64_t>(picture.stretch.size()), FRAME);
  }
  if (const auto kept = keptStretch(picture)) {
    markStretch(cr, time, kept->first, kept->second, refused(picture) ? LIMIT : WINDOW);
  }
}

void drawRecording(cairo_t* cr, const SoundPatternPicture& picture,
                   const SoundPatternBoxes& boxes) {
  const Box& wave = boxes.wave;
  try {
    // One column of the waveform for each pixel, so that x - wave.left is its index below.
    const Waveform waveform = fileWaveform(picture.sourceFile, static_cast<size_t>(wave.width));
    // At least one frame, so that an empty file still gives a time scale with some length.
    const auto length = static_cast<int64_t>(std::max<uint64_t>(waveform.frames, 1));
    const TimeScale time{wave, 0, length, picture.rateHz};
    caption(cr, wave,
            "The recording at its own rate, " + std::to_string(picture.rateHz) +
                " Hz, channels mixed: the stretch examined in grey" +
                (picture.check.reason == SoundRefusal::silent ? ""
                 : refused(picture)                           ? ", the sound refused in red"
                                                              : ", the sound kept in green"));
    drawTimeGrid(cr, time, false);
    // Samples run from -1 to 1 while rowOf starts at 0, so 1 is added to each and the top is 2;
    // silence falls in the middle.
    horizontalLine(cr, rowOf(wave, 1, 2), wave.left, wave.right(), GRID);
    for (int x = wave.left; x < wave.right(); ++x) {
      const auto column = static_cast<size_t>(x - wave.left);
      // A low above its high stands for a column without samples.
      if (waveform.low[column] > waveform.high[column]) continue;
      verticalLine(cr, x, rowOf(wave, waveform.high[column] + 1.0, 2),
                   rowOf(wave, waveform.low[column] + 1.0, 2) + 1, TRACE);
    }
    // Drawn after the trace, whose lines still show through the thin shading.
    markKept(cr, picture, time, true);
    const TimeScale spectrumTime{boxes.spectrum, 0, length, picture.rateHz};
    caption(cr, boxes.spectrum, "Its spectrogram, " + bandText(picture.rateHz));
    // The grid's labels under it; its lines, drawn first, are hidden under the colours.
    drawTimeGrid(cr, spectrumTime, true);
    drawSpectrogramBox(
        cr, boxes.spectrum,
        fileSpectrogram(picture.sourceFile, static_cast<size_t>(boxes.spectrum.width)));
    markKept(cr, picture, spectrumTime, true);
  } catch (const std::runtime_error& error) {
    // A file that cannot be read costs only this half of the picture: the reason becomes the
    // caption, and the stretch is still drawn after it.
    caption(cr, wave, "No waveform: " + base::printableText(error.what()));
  }
}

// A line over the length a pattern needs or may have, from where the sound kept begins.
void drawBracket(cairo_t* cr, const TimeScale& time, int64_t from, int64_t length,
                 const std::string& text) {
  // The ticks reach 4 rows to each side of row 6, which keeps them inside the box. The line ends
  // at right + 1 so that the last column is covered too.
  const Box& area = time.area;
  const int left = time.column(from), right = time.column(from + length);
  const int row = area.top + BRACKET_ROW;
  horizontalLine(cr, row, left, right + 1, LIMIT);
  verticalLine(cr, left, row - BRACKET_TICK, row + BRACKET_TICK + 1, LIMIT);
  verticalLine(cr, right, row - BRACKET_TICK, row + BRACKET_TICK + 1, LIMIT);
  drawText(cr, text, right + 6, row + 4, Align::left, FONT_SIZE, LIMIT);
}

void drawStretch(cairo_t* cr, const SoundPatternPicture& picture, const SoundPatternBoxes& boxes) {
  const Box& area = boxes.stretch;
  const uint32_t rate = picture.rateHz;
  const auto first = static_cast<int64_t>(picture.first);
  const auto size = static_cast<int64_t>(picture.stretch.size());
  const std::optional<std::pair<int64_t, int64_t>> kept = keptStretch(picture);
  // Rounded up, so that the bracket is never shorter than the least length.
  const auto shortest = static_cast<int64_t>(std::ceil(spectrum::SHORTEST_PATTERN_SECONDS * rate));
  const auto longest = static_cast<int64_t>(std::llround(spectrum::LONGEST_PATTERN_SECONDS * rate));
  // Long enough to show the least a pattern needs beside a sound too short.
  int64_t end = first + std::max<int64_t>(size, 1);
  if (picture.check.reason == SoundRefusal::tooShort && kept) {
    // The axis goes on a quarter of that length past the bracket's end: with the sound at 1000 and
    // a least length of 800, it reaches at least 2000. The samples then fill only a part of the
    // box.
    end = std::max(end, kept->first + shortest + shortest / 4);
  }
  const TimeScale time{area, first, end, rate};
  float peak = 0;
  for (const float sample : picture.stretch) peak = std::max(peak, std::abs(sample));
  // Silence is drawn at full scale: scaled to its peak it would look like sound.
  const bool silent = picture.check.reason == SoundRefusal::silent || peak <= 0;
  const float scale = silent ? 1.0f : PEAK_ROOM * peak;
  // Moves zero to the middle of the box. With a peak of 0.4 the scale is 0.5, so the peak lies at
  // (0.4 + 0.5) / 1.0 = 0.9 of the height and its negative at 0.1.
  const auto row = [&](double sample) { return rowOf(area, sample + scale, 2.0 * scale); };
  const std::string level = silent ? "at full scale"
                                   : "scaled to its peak (" +
                                         std::to_string(std::lround(20 * std::log10(peak))) +
                                         " dB of full scale)";
  caption(cr, area,
          "The stretch examined, " + level +
              (silent ? ": nothing in it rises above silence"
                      : ": what lies more than " +
                            std::to_string(std::lround(spectrum::TRIM_BELOW_PEAK_DB)) +
                            " dB under its peak at its start and end is cut away"));
  drawTimeGrid(cr, time, false);
  horizontalLine(cr, row(0), area.left, area.right(), GRID);
  for (int x = area.left; x < area.right(); ++x) {
    const auto [from, to] = columnSamples(time, x);
    // From positions in the recording to indexes in the stretch, held within it. Columns past its
    // end, where the axis was lengthened, come out empty and are skipped; minmax_element needs at
    // least one sample for its results to be read.
    const int64_t begin = std::max<int64_t>(from - first, 0);
    const int64_t stop = std::min<int64_t>(to - first, size);
    if (begin >= stop) continue;
    const auto [low, high] =
        std::minmax_element(picture.stretch.begin() + begin, picture.stretch.begin() + stop);
    verticalLine(cr, x, row(*high), row(*low) + 1, TRACE);
  }
  markKept(cr, picture, time, false);
  // Each reason for a refusal gets the line that explains it. The brackets start where the sound
  // kept begins, so with tooShort and tooLong the check has to deliver a trim of at least one
  // sample.
  switch (picture.check.reason) {
    case SoundRefusal::silent:
      // Runs along zero for the length of the stretch, as there is no sound to mark.
      horizontalLine(cr, row(0), area.left, time.column(first + size) + 1, LIMIT);
      break;
    case SoundRefusal::tooShort:
      drawBracket(cr, time, kept->first, shortest, "the least a pattern lasts");
      break;
    case SoundRefusal::tooLong:
      drawBracket(cr, time, kept->first, longest, "the most a pattern lasts");
      break;
    case SoundRefusal::clipped:
      // Both signs, because the waveform may be cut off above and below zero alike.
      for (const double at : {double{peak}, -double{peak}}) {
        horizontalLine(cr, row(at), area.left, area.right(), LIMIT);
      }
      drawText(cr, "its peak, where its samples are clipped", area.right() - 4, row(peak) - 3,
               Align::right, FONT_SIZE, LIMIT);
      break;
    case SoundRefusal::none:
      break;
  }
  outline(cr, area);

  const Box& below = boxes.stretchSpectrum;
  // Starts and ends like the axis above it, so that a moment is in the same column in both boxes.
  const TimeScale spectrumTime{below, first, end, rate};
  caption(cr, below, "Its spectrogram, " + bandText(rate));
  // The spectrogram gets only the share of the width that the stretch has of the axis: in a box
  // 1000 wide, a stretch of 4000 samples on an axis of 5000 takes 800 columns. One column remains
  // even for an empty stretch, as an image needs some width.
  const auto columns = static_cast<size_t>(
      std::max<int64_t>(1, below.width * size / std::max<int64_t>(end - first, 1)));
  const Spectrogram spectrogram = spectrogramOf(picture.stretch, rate, columns);
  // Comes before the colours, which cover the grid lines where there is sound; past the stretch's
  // end they stay visible.
  drawTimeGrid(cr, spectrumTime, true);
  drawSpectrogramBox(cr, {below.left, below.top, static_cast<int>(columns), below.height},
                     spectrogram);
  markKept(cr, picture, spectrumTime, false);
}

}  // namespace

SoundPatternBoxes soundPatternBoxes() {
  return layout();
}

// The lowest box ends at row 670, and its time labels take 30 more: 700 in all.
int soundPatternPictureHeight() {
  return layout().stretchSpectrum.bottom() + SOURCE_AXIS_HEIGHT;
}

void drawSoundPatternPicture(cairo_t* cr, const SoundPatternPicture& picture) {
  const SoundPatternBoxes boxes = layout();
  std::string title = base::printableText(picture.what);
  // An empty title has no first character to change. toupper takes the character as unsigned,
  // since a negative value other than EOF is undefined for it.
  if (!title.empty()) {
    title[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(title[0])));
  }
  drawText(cr, title, SOURCE_LEFT_MARGIN, 22, Align::left, TITLE_FONT_SIZE);
  // The same two colours as the sound's marks in the panels, so that verdict and marks read as
  // one.
  const Colour verdictColour = refused(picture) ? LIMIT : WINDOW;
  fillBox(cr, boxes.verdict, verdictColour);
  drawText(cr, base::printableText(verdict(picture)), boxes.verdict.right() + 8, 44, Align::left,
           TITLE_FONT_SIZE, verdictColour);
  drawRecording(cr, picture, boxes);
  drawStretch(cr, picture, boxes);
  // Outlined last, so that neither the spectrograms nor the shading cover the frames. The
  // stretch's box is missing here because drawStretch has outlined it already.
  for (const Box& box : {boxes.wave, boxes.spectrum, boxes.stretchSpectrum}) outline(cr, box);
}

void writeSoundPatternPicture(const std::filesystem::path& file,
                              const SoundPatternPicture& picture) {
  writePicture(file, SOUND_PATTERN_PICTURE_WIDTH, soundPatternPictureHeight(),
               [&](cairo_t* cr) { drawSoundPatternPicture(cr, picture); });
}

}  // namespace kelvarin::plot
