// kelvarin-scan: finds up to 64 patterns in recordings offline, with the values
// a live comparison would show, and reports each detected sound once with its start.

#include <CLI/CLI.hpp>

#include <algorithm>
#include <iostream>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "command_line/conventions.hpp"
#include "common/command_line.hpp"
#include "common/detection_method.hpp"
#include "common/pattern_arguments.hpp"
#include "common/pattern_loading.hpp"
#include "common/progress_line.hpp"
#include "common/report_formats.hpp"
#include "common/scan_pipeline.hpp"
#include "common/spectrum_scan.hpp"
#include "detect/detector.hpp"
#include "engine/kernel_implementations.hpp"
#include "host/audio/sound_input.hpp"
#include "plot/picture_file.hpp"
#include "plot/scan_picture_recorder.hpp"
#include "report.hpp"

namespace kelvarin::scan {

// Goes with every notice to the user and to runTool.
constexpr const char* TOOL_NAME = "kelvarin-scan";

namespace {

using tools::ToolError;

// "text (a table for people), csv (...) or jsonl (...)", from a table.
template <typename Table>
std::string choicesText(const Table& table) {
  std::vector<std::string> words;
  for (const auto& entry : table) {
    words.push_back(std::string(entry.word) + " (" + std::string(entry.meaning) + ")");
  }
  return command_line::spokenList(words);
}

// The words alone, for the value's place in an option's help, where choicesText would be too long.
template <typename Table>
std::string wordsOf(const Table& table) {
  std::vector<std::string> words;
  for (const auto& entry : table) words.emplace_back(entry.word);
  return command_line::alternatives(words);
}

// -q, as grep's: the first thing found ends the run.
struct FoundOne {};
// Ends a scan from inside its callbacks, which return nothing, by throwing. FoundOne is not a
// std::exception, so a handler for those on the way does not swallow it; run catches it.
class FirstFound final : public tools::ScanConsumer {
 public:
  // Keeps a reference to the thresholds, so the vector must outlive this object.
  FirstFound(const std::vector<uint16_t>& thresholds, tools::ReportKind kind)
      : thresholds_(thresholds), kind_(kind) {}
  void block(const detect::BlockValues& values) override {
    // Unless blocks are reported, a block at its threshold is no find by itself; the scan goes on
    // until an occurrence is reported.
    if (kind_ != tools::ReportKind::Blocks) return;
    for (size_t p = 0; p < values.scores.size(); ++p) {
      // Scores and thresholds share the pattern's index.
      if (reachesThreshold(values.scores[p].value, thresholds_[p])) throw FoundOne{};
    }
  }
  void occurrence(const detect::Occurrence&) override { throw FoundOne{}; }

 private:
  const std::vector<uint16_t>& thresholds_;
  tools::ReportKind kind_;
};

// The patterns of the method chosen, and each recording scanned by it.
struct MethodScan {
  // Decides which of the two pattern lists is used; run fills that one and leaves the other empty.
  tools::DetectionMethod method = tools::DetectionMethod::slope;
  std::vector<detect::DetectorPattern> slope;
  std::vector<detect::spectrum::Pattern> spectrum;
  unsigned threads = 1;

  // `pictured`: the picture's recorder, told the spectrum method's scores too.
  tools::ScanTotals scan(SoundInput& input, tools::ScanConsumer& consumer,
                         plot::ScanPictureRecorder* pictured = nullptr) const {
    // The thread count goes to the slope method only, and the recorder is handed directly to the
    // spectrum method only; with slope the recorder is reached through the consumer.
    return method == tools::DetectionMethod::spectrum
               ? tools::scanSoundBySpectrum(input, spectrum, consumer, pictured)
               : tools::scanSound(input, slope, {.threads = threads}, consumer);
  }
};

// Works in stages: declare the options, parse, check that they fit together, load the patterns,
// open every recording, then scan, either quietly up to the first find or with a report for each
// recording. Whatever can be refused from the command line alone should be checked before the
// patterns are loaded. Trouble leaves as a ToolError, the outcome of a completed run as an exit
// status.
int run(int argc, char** argv) {
  CLI::App app{
      "Finds one to 64 patterns in recordings: every 3-second block is compared with\n"
      "each pattern at every offset, with the similarity value a live comparison started\n"
      "on the same sound would show, and each sound found is reported once, with the\n"
      "time it starts (to 1/6144 s) and its value.\n\n"
      "Patterns, given with -p (one each), are the program's own pattern files\n"
      "(pattern1.wav ...) or any sound file (its first 3 seconds; with --method spectrum\n"
      "the whole sound, 0.1 to 10 s once its quiet ends are cut, at its own rate, and\n"
      "positions in each recording's own samples); the recordings, the\n"
      "words after them, are any sound files, or - for standard input (a WAV stream,\n"
      "read to its end whatever its header's length, or raw PCM with --raw). With\n"
      "several recordings each row says which (a file column). A pattern is named after\n"
      "its file (the name without directory and extension, control characters and bytes\n"
      "that are not UTF-8 in it written as \\xNN) unless --name names it (printable UTF-8\n"
      "text only). The older form, patterns then one recording without -p, works as\n"
      "before, but there a \"pattern\" longer than 10 s is refused with the -p form of\n"
      "the same command line.\n"
      "Rows are written as they are found; the text report ends with how much was\n"
      "scanned and a summary. On a terminal the progress is shown on standard error\n"
      "(--no-progress: not); -q writes nothing and ends at the first find.\n\n"
      "Exit status: 0 something was found, 1 nothing was found, 2 trouble (also for a\n"
      "recording that ends before its header says: the report is of what it holds).\n\n"
      "Examples:\n"
      "  kelvarin-scan -p doorbell.wav night.flac\n"
      "  kelvarin-scan -p doorbell.wav monday.flac tuesday.flac\n"
      "  kelvarin-scan --threshold 30 --threshold alarm=40 --format csv -p bell.wav -p "
      "alarm.wav night.wav\n"
      "  kelvarin-scan --blocks -p pattern1.wav night.wav\n"
      "  kelvarin-scan --method spectrum -p doorbell.oga -p smoke-alarm.wav night.flac\n"
      "  arecord -f S16_LE -r 44100 -c 2 -t raw | kelvarin-scan --raw s16le:44100:2 -p "
      "bell.wav -",
      "kelvarin-scan"};
  tools::PatternArguments arguments;
  // hardware_concurrency may return 0 when the number is not known, and at least one thread is
  // needed.
  unsigned threads = std::max(1u, std::thread::hardware_concurrency());
  tools::addPatternArguments(app, arguments, "RECORDING",
                             "with -p, the recordings (- for standard input); without -p, "
                             "PATTERN... RECORDING: the patterns, then one recording");
  // CLI11 writes into this and the variables below while parsing, so they must live until then,
  // and what they are set to here is the default.
  tools::DetectionMethod method = tools::DetectionMethod::slope;
  tools::addMethodOption(app, method);
  tools::OutputFormat format = tools::OutputFormat::Text;
  // The default named in the help is read from the variable itself, so changing the initial value
  // changes both. transform turns the word given into the enum's value before it is stored.
  app.add_option(
         "--format", format,
         choicesText(tools::OUTPUT_FORMATS) + "; default " + std::string(tools::wordOf(format)))
      ->transform(command_line::choiceOf(tools::outputFormatChoices()))
      ->option_text(wordsOf(tools::OUTPUT_FORMATS));
  tools::ReportKind kind = tools::ReportKind::Occurrences;
  app.add_option("--report", kind,
                 choicesText(tools::REPORT_KINDS) + "; default " + std::string(tools::wordOf(kind)))
      ->transform(command_line::choiceOf(tools::reportKindChoices()))
      ->option_text("KIND");
  bool blocks = false;
  app.add_flag("--blocks", blocks, "the same as --report blocks");
  bool noHeader = false;
  app.add_flag("--no-header", noHeader,
               "no column names in CSV, no metadata record first in JSON lines");
  app.add_option("--threads", threads,
                 "threads that read, convert and compare the recording (default: all cores)")
      ->check(command_line::wholeNumberIn(1, 1024))
      ->option_text("N");
  // Kept as text while parsing; it is turned into a format only after the patterns are loaded.
  std::string rawForm;
  app.add_option("--raw", rawForm,
                 "standard input is raw PCM of this form: ENCODING:RATE:CHANNELS, ENCODING "
                 "s16le, u8 or f32le (e.g. s16le:44100:2)")
      ->option_text("FORM");
  std::string plotFile;
  plot::addPlotOption(app, plotFile, "also draw the values, thresholds and occurrences into FILE");
  bool quiet = false;
  tools::addQuietOption(app, quiet);
  bool noProgress = false;
  app.add_flag("--no-progress", noProgress,
               "no progress line on standard error (it is shown only on a terminal); the "
               "report as usual");
  std::string kernel;
  // The validator does the selecting itself: CLI11 takes an empty string as accepted and any other
  // as the error message, so the kernel is already set when parsing ends.
  app.add_option("--kernel", kernel,
                 "kernel implementation: " + engine::kernelImplementationNames() +
                     " (default: the fastest this processor supports)")
      ->check(CLI::Validator(
          [](std::string& name) { return engine::selectKernelImplementation(name); }, ""))
      ->option_text("NAME");
  // A status means that the run ends here, before any file is opened.
  if (const std::optional<int> status = tools::parseCommandLine(app, argc, argv)) return *status;

  // At least one recording is required, with no upper limit in the -p form; without -p the last
  // word is the one recording and those before it are patterns.
  const tools::PatternsAndInputs split =
      tools::patternsAndInputs(arguments, {.toolName = "kelvarin-scan",
                                           .inputWord = "recording",
                                           .leastInputs = 1,
                                           .mostInputs = SIZE_MAX,
                                           .unmarkedFormInputs = 1});
  const std::vector<std::string>& recordings = split.inputs;
  // A picture needs one complete scan: several recordings would all be drawn into the same file,
  // and -q stops partway. When both apply, the message is the one about -q.
  if (!plotFile.empty() && (recordings.size() > 1 || quiet)) {
    throw ToolError(quiet ? "--plot draws the whole scan, which -q ends at the first find"
                          : "--plot draws one recording; give one, or one run for each");
  }
  if (std::count(recordings.begin(), recordings.end(), STANDARD_INPUT) > 1) {
    throw ToolError("standard input (-) can be read once only");
  }
  // Applied after parsing, so --blocks wins over --report in whichever order they were given.
  if (blocks) kind = tools::ReportKind::Blocks;

  // Shared by all recordings: what is set here holds for the whole run, while the loop further
  // down replaces the name, the rates and the header flag for each.
  ReportSetup setup;
  setup.format = format;
  setup.kind = kind;
  setup.recordings = recordings.size();
  setup.method = method;
  // The default depends on the method, so it can be looked up only once the options are parsed.
  setup.defaultThreshold = tools::defaultThresholdOf(method);
  const std::vector<std::string> patternNames =
      tools::patternNames(split.patterns, arguments.names);
  // Needs the names first, because a setting such as alarm=40 picks its pattern by name.
  const std::vector<uint16_t> thresholds =
      tools::patternThresholds(patternNames, arguments.thresholdSettings, setup.defaultThreshold);
  // Both lists start empty; the branch below fills the one that scan will read.
  MethodScan scanner{method, {}, {}, threads};
  if (method == tools::DetectionMethod::spectrum) {
    scanner.spectrum = tools::loadSpectrumPatterns(split.patterns, patternNames, thresholds);
  } else {
    scanner.slope = tools::loadDetectorPatterns(split.patterns, patternNames, thresholds);
  }
  const std::optional<RawPcmFormat> raw =
      rawForm.empty() ? std::nullopt : std::optional(parseRawPcmFormat(rawForm));
  // The raw form is passed on for standard input alone, so without - among the recordings it would
  // have no effect and go unnoticed.
  if (raw && std::find(recordings.begin(), recordings.end(), STANDARD_INPUT) == recordings.end()) {
    throw ToolError("--raw describes standard input, which is not among the recordings (give -)");
  }
  // Every recording is opened first, so that one that is not sound stops the run
  // before any report is written.
  std::vector<SoundInput> inputs;
  for (const std::string& name : recordings) {
    // Named files are opened without the raw form even when --raw is given, so a raw stream and
    // ordinary sound files can be scanned in one run.
    inputs.emplace_back(name, name == STANDARD_INPUT ? raw : std::nullopt,
                        [](const std::string& notice) { tools::tellUser(TOOL_NAME, notice); });
  }
  // A recording that holds less than its header says is scanned as far as it goes,
  // said, and makes the run end with trouble, after the others.
  bool endedShort = false;
  // Called after each completed scan. It sets a flag and does not throw, so that the recordings
  // that follow are still scanned.
  const auto checkLength = [&endedShort](const SoundInput& input, const char* after) {
    if (const std::optional<std::string> shortfall = input.endedShort()) {
      tools::tellUser(TOOL_NAME, *shortfall + after);
      endedShort = true;
    }
  };

  if (quiet) {
    // As grep -q: a find is success even after trouble.
    FirstFound first(thresholds, kind);
    // The first find leaves both the scan and this loop, so the recordings after it are not
    // scanned and the one at hand is not checked for its length.
    try {
      for (SoundInput& input : inputs) {
        scanner.scan(input, first);
        checkLength(input, "; it was scanned as far as it goes");
      }
    } catch (const FoundOne&) {
      return tools::EXIT_FOUND;
    }
    // Without a find, a recording that ended short outweighs "not found", as the sound may have
    // been in the part that is missing.
    return endedShort ? tools::EXIT_TROUBLE : tools::EXIT_NOT_FOUND;
  }

  std::vector<plot::ScanPicturePattern> picturePatterns;
  for (size_t p = 0; p < split.patterns.size(); ++p) {
    // Names, files and thresholds are parallel lists: index p means the same pattern in each, as
    // it does in the scores.
    setup.patterns.push_back({patternNames[p], split.patterns[p], thresholds[p]});
    picturePatterns.push_back({patternNames[p], thresholds[p]});
  }
  bool found = false;
  for (size_t r = 0; r < inputs.size(); ++r) {
    setup.recordingName = recordings[r];
    setup.recordingRateHz = inputs[r].rateHz();
    if (method == tools::DetectionMethod::spectrum) {
      // The spectrum method's positions are in the recording's own samples, so this rate and the
      // lag below must be set again for each recording. The slope method leaves both at their
      // defaults.
      setup.positionRateHz = inputs[r].rateHz();
      setup.occurrenceLagSamples =
          detect::spectrum::occurrenceLagSamples(scanner.spectrum, inputs[r].rateHz());
    }
    // Stays empty without --plot; the scan and the tee then get a null pointer for it.
    std::optional<plot::ScanPictureRecorder> pictured;
    if (!plotFile.empty()) {
      pictured.emplace(split.patterns.size(), setup.positionRateHz,
                       method == tools::DetectionMethod::spectrum ? plot::ScanValues::spectrum
                                                                  : plot::ScanValues::blocks);
    }
    // One report of them all: CSV names its columns once, JSON lines has one metadata
    // record; the text report, for people, is one for each, a blank line between.
    setup.header = !noHeader && r == 0;
    // Separates the text reports only; a blank line inside CSV or JSON lines would break the
    // single stream they form.
    if (r > 0 && format == tools::OutputFormat::Text) std::cout << "\n";
    // Declared before the report, whose callbacks hold a reference to it, so that it is destroyed
    // after the report.
    tools::ProgressLine progress(stderr, tools::progressWanted(noProgress));
    // Each piece of the report as soon as it is made, past the progress line.
    ReportWriter report(setup, [&](std::string_view text) {
      // The flush belongs inside: the text must have left the stream's buffer before the progress
      // line can be shown again.
      progress.aside([&] {
        std::cout << text;
        std::cout.flush();
      });
      // Checked after every piece, and the flush has just forced it out, so a full disk ends the
      // run at the first failed write and not after the whole scan.
      if (!std::cout) throw ToolError("cannot write the results");
    });
    report.onProgress = [&](uint64_t done, std::optional<uint64_t> expected) {
      progress.update(done, expected);
    };
    // Passes what the scan finds to the report and, when there is a picture, to its recorder as
    // well, so one scan serves both.
    plot::PictureTee consumer(report, pictured ? &*pictured : nullptr);
    const tools::ScanTotals totals =
        scanner.scan(inputs[r], consumer, pictured ? &*pictured : nullptr);
    // Comes before finish, so that the closing text and any notice after it do not land on the
    // progress line.
    progress.clear();
    report.finish(totals);
    // A find in any one recording is enough for the exit status, so it is gathered over all of
    // them.
    found = found || report.foundAnything();
    if (pictured) {
      // Happens at most once in a run, as --plot was refused above for several recordings. The
      // picture's length is the number of samples scanned, not the one in the header.
      pictured->writePicture(plotFile, inputs[r].description(), picturePatterns, totals.samples);
    }
    // The report is of what the file holds; that it holds less than it says is trouble.
    checkLength(inputs[r], "; the report is of what it holds");
  }
  // The opposite order to -q: here trouble outweighs a find, since the reader of the report must
  // learn that it covers less than the recording claims.
  if (endedShort) return tools::EXIT_TROUBLE;
  return found ? tools::EXIT_FOUND : tools::EXIT_NOT_FOUND;
}

}  // namespace

}  // namespace kelvarin::scan

int main(int argc, char** argv) {
  // run throws for trouble, so it is not called directly but handed to runTool, whose result
  // becomes the exit status.
  return kelvarin::tools::runTool(kelvarin::scan::TOOL_NAME, &kelvarin::scan::run, argc, argv);
}
