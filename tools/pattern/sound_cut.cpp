/*
 * Cuts one stretch of a recording, at the recording's own rate, into a 16-bit WAV file, or says
 * what it would cut. cutSound first settles a first frame and a count, from the given time and
 * length or by a search for the loudest step, then reads that stretch with a new pass over the
 * input. The spectrum check judges the frames and trims them, and the picture, the messages and
 * the file follow from its answer. A note of an input that ended early travels through both
 * reading passes and turns the final status into trouble.
 */
#include "sound_cut.hpp"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <iostream>
#include <optional>
#include <string>
#include <vector>

#include "base/printable_text.hpp"
#include "common/command_line.hpp"
#include "common/safe_file.hpp"
#include "common/sound_wav.hpp"
#include "detect/spectrum/pattern_sound.hpp"
#include "detect/stream_position.hpp"
#include "host/audio/sound_input.hpp"
#include "plot/sound_pattern_picture.hpp"

namespace kelvarin::pattern {

namespace {

namespace spectrum = detect::spectrum;
using tools::ToolError;

// The loudness is followed in steps of 10 ms; --find grows the stretch around the
// loudest step while its neighbours lie within 40 dB of it.
constexpr double STEP_SECONDS = 0.01;
constexpr double FIND_RANGE_DB = 40;

std::string placeText(size_t sample, uint32_t rateHz) {
  return detect::secondsText(static_cast<int64_t>(sample), rateHz) + " s (" +
         detect::clockText(static_cast<int64_t>(sample), rateHz) + ")";
}

// Frames first .. first + count - 1 of the input (fewer at its end); `shortfall` set
// when the input ended before its header said.
std::vector<float> framesOf(const std::string& input, size_t first, size_t count,
                            std::optional<std::string>& shortfall) {
  // Opened anew here, so reading starts at frame 0 and the frames before `first` have to be read
  // and dropped.
  SoundInput sound(input);
  // At most 65,536 frames are held while skipping; with `first` at 0 the buffer is empty and the
  // loop doesn't run.
  std::vector<float> skipped(std::min<size_t>(first, 1 << 16));
  for (size_t left = first; left > 0;) {
    const size_t got =
        sound.readFrames(std::span<float>(skipped).first(std::min(left, skipped.size())));
    // The input ended before `first`. The empty result is what makes cutSound report that the
    // recording ends before that place.
    if (got == 0) {
      shortfall = sound.endedShort();
      return {};
    }
    left -= got;
  }
  std::vector<float> frames(count);
  frames.resize(sound.readFrames(frames));
  if (frames.size() < count) shortfall = sound.endedShort();
  return frames;
}

// The stretch of at most 10 s around the loudest 10 ms of the recording, read once
// in order: each step's energy is kept (a few bytes for each 10 ms, an hour in 3 MB).
std::pair<size_t, size_t> loudestStretch(const std::string& input, uint32_t& rateHz,
                                         std::optional<std::string>& shortfall) {
  SoundInput sound(input);
  rateHz = sound.rateHz();
  // At 11,025 Hz this is 110 frames, the fraction being dropped, so a step can be slightly under
  // 10 ms. Below 100 Hz it would be 0, and the loop below would read into an empty chunk and stop
  // at once.
  const auto step = std::max<size_t>(1, static_cast<size_t>(STEP_SECONDS * rateHz));
  std::vector<float> chunk(step);
  std::vector<double> energies;
  for (;;) {
    const size_t got = sound.readFrames(chunk);
    if (got == 0) break;
    double energy = 0;
    // A sum, not a mean: a last step with fewer frames counts with just the energy it has.
    for (size_t i = 0; i < got; ++i) energy += double{chunk[i]} * chunk[i];
    energies.push_back(energy);
  }
  shortfall = sound.endedShort();
  if (energies.empty()) throw ToolError(base::quotedText(input) + " holds no audio frames");
  const size_t loudest =
      static_cast<size_t>(std::max_element(energies.begin(), energies.end()) - energies.begin());
  // Energies are compared, so 40 dB is a factor of 10,000: a loudest step of 5 gives a floor of
  // 0.0005. In a silent recording the floor is 0 and no neighbour exceeds it, which leaves a
  // single step.
  const double floor = energies[loudest] * std::pow(10.0, -FIND_RANGE_DB / 10);
  const auto most = static_cast<size_t>(spectrum::LONGEST_PATTERN_SECONDS / STEP_SECONDS);
  size_t first = loudest, last = loudest;
  while (last - first + 1 < most) {
    const bool before = first > 0 && energies[first - 1] > floor;
    const bool after = last + 1 < energies.size() && energies[last + 1] > floor;
    if (!before && !after) break;
    // The louder side first, so a long sound is taken around its loudest part.
    if (before && (!after || energies[first - 1] >= energies[last + 1])) {
      --first;
    } else {
      ++last;
    }
  }
  // The last step is counted as whole even if the recording ended inside it; framesOf then returns
  // the fewer frames there are.
  return {first * step, (last - first + 1) * step};
}

}  // namespace

int cutSound(const SoundCutRequest& request) {
  uint32_t rateHz = SoundInput(request.input).rateHz();
  std::optional<std::string> shortfall;
  size_t first = 0, count = 0;
  if (request.atSeconds) {
    const double at = *request.atSeconds;
    const double length = request.lengthSeconds.value_or(spectrum::LONGEST_PATTERN_SECONDS);
    if (!std::isfinite(at) || at < 0) {
      throw ToolError("--at must be a time in seconds from the start of the recording, 0 or more");
    }
    if (!std::isfinite(length) || length < spectrum::SHORTEST_PATTERN_SECONDS ||
        length > spectrum::LONGEST_PATTERN_SECONDS) {
      throw ToolError("--length must be 0.1 to 10 seconds");
    }
    // Times become frame numbers at the recording's own rate: 1.5 s at 44,100 Hz is frame 66,150.
    first = static_cast<size_t>(std::llround(at * rateHz));
    count = static_cast<size_t>(std::llround(length * rateHz));
  } else {
    std::tie(first, count) = loudestStretch(request.input, rateHz, shortfall);
  }
  const std::vector<float> stretch = framesOf(request.input, first, count, shortfall);
  // A recording that ends before its header says is used as far as it goes, said, and
  // the run ends with trouble whatever it found.
  if (shortfall) tools::tellUser(request.toolName, *shortfall + "; it is used as far as it goes");
  // Settled here because the shortfall can come from either pass, the search or the reading of the
  // stretch.
  const int found = shortfall ? tools::EXIT_TROUBLE : tools::EXIT_FOUND;
  if (stretch.empty()) {
    throw ToolError(base::quotedText(request.input) + " ends before " + placeText(first, rateHz));
  }
  const spectrum::SoundCheck check = spectrum::checkSound(stretch, rateHz);
  const std::string what =
      "the sound from " + placeText(first, rateHz) + " of " + base::quotedText(request.input);
  // Written before the refusal is acted on, so a refused sound still gets its picture.
  if (!request.plotFile.empty()) {
    plot::writeSoundPatternPicture(request.plotFile,
                                   {what, request.input, rateHz, first, stretch, check});
  }
  if (check.refusal) {
    // A search without an output file is a question, so a refusal is an answer with its own exit
    // status. With a given time or an output file the same refusal is an error.
    if (!request.atSeconds && request.output.empty()) {
      if (!request.quiet) {
        std::cout << base::printableText("No sound of " + base::quotedText(request.input) +
                                         " can be a pattern: the loudest, from " +
                                         placeText(first, rateHz) + ", " + *check.refusal)
                  << "\n";
      }
      return shortfall ? tools::EXIT_TROUBLE : tools::EXIT_NOT_FOUND;
    }
    throw ToolError(what + " " + *check.refusal);
  }
  // The trim counts from the start of the stretch, so `first` is added to name the place in the
  // recording: 66,150 and a trim of 441 give 66,591.
  const size_t start = first + check.trim.first;
  const std::vector<float> sound(
      stretch.begin() + static_cast<std::ptrdiff_t>(check.trim.first),
      stretch.begin() + static_cast<std::ptrdiff_t>(check.trim.first + check.trim.count));
  const std::string described = detect::secondsText(static_cast<int64_t>(sound.size()), rateHz) +
                                " s from " + placeText(start, rateHz) + " of " +
                                base::quotedText(request.input) + " at " + std::to_string(rateHz) +
                                " Hz";
  if (request.output.empty()) {
    if (!request.quiet) std::cout << base::printableText("The loudest sound: " + described) << "\n";
    return found;
  }
  tools::writeFileSafely(request.output, tools::pcm16WavFile(sound, rateHz), request.force);
  if (!request.quiet) {
    std::cout << base::printableText("Wrote " + request.output + ": " + described) << "\n";
  }
  return found;
}

}  // namespace kelvarin::pattern
