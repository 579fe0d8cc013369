// kelvarin-pattern: makes a pattern file of the program from 3 s of any recording, or
// a pattern of the spectrum method from a sound of it.

#include <CLI/CLI.hpp>

#include <cmath>
#include <cstdlib>
#include <iostream>
#include <optional>
#include <string>
#include <vector>

#include "base/block_file_format.hpp"
#include "base/printable_text.hpp"
#include "command_line/conventions.hpp"
#include "common/command_line.hpp"
#include "common/detection_method.hpp"
#include "common/output_text.hpp"
#include "common/pattern_loading.hpp"
#include "common/safe_file.hpp"
#include "detect/sound_onset.hpp"
#include "detect/stream_position.hpp"
#include "detect/strongest_stretch.hpp"
#include "host/audio/audio_file.hpp"
#include "plot/pattern_picture.hpp"
#include "plot/picture_file.hpp"
#include "sound_cut.hpp"

namespace kelvarin::pattern {

constexpr const char* TOOL_NAME = "kelvarin-pattern";

namespace {

using tools::ToolError;

std::string stretchText(size_t start) {
  return detect::secondsText(static_cast<int64_t>(start)) + " s (" +
         detect::clockText(static_cast<int64_t>(start)) + ")";
}

// Where the 3 s from `seconds` begin, as a sample of the converted recording.
size_t startOf(double seconds, size_t recordingSamples, const std::string& input) {
  // The finite check comes first because a NaN passes `seconds < 0` as false and would reach
  // llround(), which has no meaningful result for it.
  if (!std::isfinite(seconds) || seconds < 0) {
    throw ToolError("--at must be a time in seconds from the start of the recording, 0 or more");
  }
  // Rounds to the nearest sample: 12.5 s gives 76800. In a recording of 10 s (61440 samples) the
  // latest start is 43008, or 7 s, which just fits since 43008 + 18432 = 61440; 7.5 s is refused.
  const auto start = static_cast<size_t>(std::llround(seconds * SAMPLE_RATE));
  // (A recording shorter than 3 s is refused before a start is chosen.)
  if (start + PATTERN_SAMPLES > recordingSamples) {
    throw ToolError(
        "'" + input + "' is " + detect::secondsText(static_cast<int64_t>(recordingSamples)) +
        " s long: 3 s from " + detect::secondsText(static_cast<int64_t>(start)) +
        " s do not fit (the latest start is " +
        detect::secondsText(static_cast<int64_t>(recordingSamples - PATTERN_SAMPLES)) + " s)");
  }
  return start;
}

// Where the sound in the cut begins, said against the cut: a cut with the most signal
// can begin well into a sound, or before it.
std::string onsetText(const std::vector<uint8_t>& recording, size_t start) {
  const std::optional<size_t> onset = detect::soundOnset(recording, start, PATTERN_SAMPLES);
  if (!onset) return "No sound in it stands out from the recording's background.";
  // Signed, because the onset can lie before the cut. With the cut at 76800 and the onset at 73728
  // the distance is -3072, told as 0.5 s before the cut.
  const auto distance = static_cast<int64_t>(*onset) - static_cast<int64_t>(start);
  // A difference of less than one onset frame, either way, counts as no difference.
  if (std::llabs(distance) < static_cast<int64_t>(detect::ONSET_FRAME_SAMPLES)) {
    return "The sound in it begins with the cut.";
  }
  const std::string where = "at " + stretchText(*onset);
  if (distance > 0) {
    return "The sound in it begins " + detect::secondsText(distance) + " s into the cut, " + where +
           ".";
  }
  // The onset is earlier than a start that already fits, so 3 s from it fit as well and the
  // suggested --at can be used. An onset at sample 0 is named as the recording's start, since
  // nothing before it was recorded.
  return "The sound in it begins " + detect::secondsText(-distance) + " s before the cut, " +
         where + (*onset == 0 ? ", the recording's start" : "") + ": --at " +
         detect::secondsText(static_cast<int64_t>(*onset)) + " cuts it from its beginning.";
}

// What the command line asks for.
struct Request {
  std::string input;
  // Empty means --find: run() lets a request through only with one of the two. Code that picks the
  // start looks at this field, while `find` decides how a refusal is reported.
  std::optional<double> at;
  bool find = false;
  std::string output;
  bool force = false;
  bool quiet = false;    // nothing on standard output, the exit status only
  std::string plotFile;  // a picture of the recording and the 3 s, refused or not
};

// The 3 s that the request asks for, proposed or written; the exit status.
int cutPattern(const Request& request, const std::vector<uint8_t>& recording) {
  const std::string& input = request.input;
  const std::string& output = request.output;
  // Too short for any 3 s, with --at as with --find.
  if (recording.size() < PATTERN_SAMPLES) {
    // Drawn before the throw, so that a refused recording still gets its picture; there is no
    // start to give it.
    if (!request.plotFile.empty()) {
      plot::writePatternPicture(request.plotFile, {"'" + input + "'", input, recording, {}});
    }
    throw tools::PatternRefused("'" + input + "' is " +
                                    detect::secondsText(static_cast<int64_t>(recording.size())) +
                                    " s long, a pattern is 3 s (" +
                                    std::to_string(PATTERN_SAMPLES) + " samples at 6144 Hz)",
                                tools::RefusalReason::tooShort, 0);
  }
  // The length check above has to come first: it makes sure that at least one whole stretch exists
  // when value() unwraps the result. With exactly 18432 samples the only possible start is 0.
  const size_t start = request.at ? startOf(*request.at, recording.size(), input)
                                  : detect::strongestStretchStart(recording).value();
  // The whole line goes through printableText() because it can hold file names from the command
  // line. Quiet silences these lines only; refusals are thrown and do not pass here.
  const auto say = [&](const std::string& line) {
    if (!request.quiet) std::cout << base::printableText(line) << "\n";
  };
  // A view into the recording, not a copy. Its fixed length is not checked here: it relies on
  // startOf() or the search having left a full 3 s after `start`.
  const std::span<const uint8_t, PATTERN_SAMPLES> samples(recording.data() + start,
                                                          PATTERN_SAMPLES);
  const detect::PreparedPattern prepared = detect::preparePattern(samples);
  const std::string what = "the 3 s from " + stretchText(start) + " of '" + input + "'";
  // Placed ahead of the acceptance check, since both ways of refusing leave the function.
  if (!request.plotFile.empty()) {
    plot::writePatternPicture(request.plotFile, {what, input, recording, start});
  }
  if (!prepared.accepted()) {
    const tools::Refusal refusal = tools::refusalOf(samples, tools::PatternOrigin{input, start});
    // A search with nothing to write has simply found nothing. With -o the caller expects a file,
    // so the same stretch is then an error and is thrown below.
    if (request.find && output.empty()) {
      say("No 3 s of '" + input + "' carry enough signal: the most, from " + stretchText(start) +
          ", are refused: " + refusal.cause + ": " + std::to_string(prepared.rises()) + " of " +
          std::to_string(PATTERN_SAMPLES) + " samples rise, " +
          std::to_string(detect::RISES_NEEDED) + " are needed");
      return tools::EXIT_NOT_FOUND;
    }
    throw tools::PatternRefused(tools::refusalMessage(what, refusal, prepared), refusal.reason,
                                prepared.rises());
  }
  const std::string counts =
      std::to_string(prepared.rises()) + " of " + std::to_string(PATTERN_SAMPLES) + " samples rise";
  // No output file means --find alone, because run() refuses --at without one. That is why the
  // line can speak of the most signal.
  if (output.empty()) {
    say("The most signal: 3 s from " + stretchText(start) + ", " + counts);
    say(onsetText(recording, start));
    return tools::EXIT_FOUND;
  }
  // The header can be a constant because the length is fixed: 44 bytes and 18432 one-byte samples
  // make the 18476 bytes of a pattern file.
  std::vector<uint8_t> file(WAV_HEADER_TEMPLATE.begin(), WAV_HEADER_TEMPLATE.end());
  file.insert(file.end(), samples.begin(), samples.end());
  // Comes before the "Wrote" line, so that a write that throws is not announced as done.
  tools::writeFileSafely(output, file, request.force);
  say("Wrote " + output + ": " + what + ", " + counts);
  say(onsetText(recording, start));
  return tools::EXIT_FOUND;
}

// Parses the options, checks the combinations that the parser does not, then goes one of two ways:
// the spectrum method is handed to cutSound() whole, while the slope method loads the converted
// recording here and calls cutPattern().
int run(int argc, char** argv) {
  CLI::App app{
      "Makes a pattern file of the program (18,476 bytes: its 44-byte header and 3 s of\n"
      "6144 Hz unsigned 8-bit mono sound) from any recording, converted as kelvarin-scan\n"
      "converts it. --at takes the 3 s from a given second; --find proposes the 3 s with\n"
      "the most signal (the most rising samples, the count by which a comparison accepts\n"
      "a pattern) and prints where they start. Either way it says where the sound in the\n"
      "cut begins, which need not be where the cut does. A stretch that the comparison\n"
      "would refuse is refused here, with its cause and counts. An existing file is\n"
      "replaced only with --force.\n\n"
      "Exit status: 0 the file was written (or, with --find alone, a stretch was found),\n"
      "1 --find found no stretch with enough signal, 2 trouble (also for a recording that\n"
      "ends before its header says, which is used as far as it goes).\n\n"
      "With --method spectrum it cuts a pattern for the spectrum method instead: the sound\n"
      "at the recording's own rate, from --at (up to --length seconds, 10 at most) or,\n"
      "with --find, the loudest sound around the loudest 10 ms, its quiet ends cut away,\n"
      "written as a 16-bit mono WAV file; refused only when it is silent, clipped\n"
      "throughout, shorter than 0.1 s or longer than 10 s, with the reason.\n\n"
      "Examples:\n"
      "  kelvarin-pattern doorbell-recording.flac --at 12.5 -o pattern1.wav\n"
      "  kelvarin-pattern --method spectrum doorbell-recording.flac --at 12.5 --length 2 "
      "-o bell.wav\n"
      "  kelvarin-pattern --method spectrum doorbell-recording.flac --find -o bell.wav\n"
      "  kelvarin-pattern doorbell-recording.flac --find\n"
      "  kelvarin-pattern doorbell-recording.flac --find -o pattern1.wav --force",
      "kelvarin-pattern"};
  Request request;
  app.add_option("input", request.input, "the recording, any sound file")->required();
  auto* atOption = app.add_option("--at", request.at,
                                  "where the 3 s begin, in seconds from the recording's start")
                       ->check(command_line::aNumber())
                       ->option_text("SECONDS");
  app.add_flag("--find", request.find,
               "propose the 3 s with the most rising samples (with --method spectrum: the "
               "loudest sound)")
      ->excludes(atOption);
  // Optional rather than preset to 10, so that a --length given with the slope method can be told
  // from none and refused.
  std::optional<double> length;
  app.add_option("--length", length,
                 "with --method spectrum and --at: seconds to take, 0.1 to 10 (default 10, "
                 "less the quiet end)")
      ->check(command_line::aNumber())
      ->option_text("SECONDS");
  tools::DetectionMethod method = tools::DetectionMethod::slope;
  tools::addMethodOption(app, method);
  app.add_option("-o,--output", request.output, "the pattern file to write")->option_text("FILE");
  app.add_flag("--force", request.force, "replace the output file if it exists");
  tools::addQuietOption(app, request.quiet);
  plot::addPlotOption(app, request.plotFile,
                      "also draw the recording and the 3 s (with --method spectrum: the sound "
                      "kept), refused or not, into FILE");
  // A status means that parsing has already settled the run, and nothing further is done.
  if (const std::optional<int> status = tools::parseCommandLine(app, argc, argv)) return *status;

  // excludes() rules out both together and this rules out neither, which leaves exactly one. These
  // two checks stand before the branch on the method, so they hold for both methods.
  if (!request.at && !request.find) throw ToolError("give --at SECONDS or --find (see --help)");
  if (request.at && request.output.empty()) throw ToolError("give the file to write with -o FILE");
  if (method == tools::DetectionMethod::spectrum) {
    // Gets the file's name and not its samples, since this method cuts at the recording's own rate
    // and not from the 6144 Hz conversion loaded below. An empty `at` is what tells it to search.
    return cutSound({request.input, request.at, length, request.output, request.force, TOOL_NAME,
                     request.quiet, request.plotFile});
  }
  if (length) throw ToolError("--length is for --method spectrum: a slope pattern is 3 s");

  // A recording that ends before its header says is used as far as it goes, said,
  // and the run ends with trouble whatever it found.
  const LoadedAudio loaded = loadAudioFileAsFarAsItGoes(request.input);
  // Said before the cut, so that the user reads it even when cutPattern() throws a refusal.
  if (loaded.endedShort) {
    tools::tellUser(TOOL_NAME, *loaded.endedShort + "; it is used as far as it goes");
  }
  const int status = cutPattern(request, loaded.samples);
  // The trouble status replaces even a success, so the pattern file may have been written although
  // the run reports trouble.
  return loaded.endedShort ? tools::EXIT_TROUBLE : status;
}

}  // namespace

}  // namespace kelvarin::pattern

// run() catches nothing itself: its errors and refusals pass through to runTool().
int main(int argc, char** argv) {
  return kelvarin::tools::runTool(kelvarin::pattern::TOOL_NAME, &kelvarin::pattern::run, argc,
                                  argv);
}
