// kelvarin-scan: finds up to 64 patterns in a recording offline, with the values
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

template <typename Table>
std::string wordsOf(const Table& table) {
  std::vector<std::string> words;
  for (const auto& entry : table) words.emplace_back(entry.word);
  return command_line::alternatives(words);
}

int run(int argc, char** argv) {
  CLI::App app{
      "Finds one to 64 patterns in a recording: every 3-second block is compared with\n"
      "each pattern at every offset, with the similarity value a live comparison started\n"
      "on the same sound would show, and each sound found is reported once, with the\n"
      "time it starts (to 1/6144 s) and its value.\n\n"
      "Patterns are the program's own pattern files (pattern1.wav ...) or any sound file\n"
      "(its first 3 seconds; with --method spectrum the whole sound, 0.1 to 10 s once its\n"
      "quiet ends are cut, at its own rate); the recording is any sound file, or - for\n"
      "standard input (a WAV stream, read to its end whatever its header's length, or raw\n"
      "PCM with --raw). A pattern is named after its file (the name without directory\n"
      "and extension, control characters and bytes that are not UTF-8 in it written as\n"
      "\\xNN) unless --name names it (printable UTF-8 text only). Rows are written as\n"
      "they are found; the text report ends with how much was scanned and a summary.\n"
      "On a terminal the progress is shown on standard error (-q: not).\n\n"
      "Exit status: 0 something was found, 1 nothing was found, 2 trouble (also for a\n"
      "recording that ends before its header says: the report is of what it holds).\n\n"
      "Examples:\n"
      "  kelvarin-scan doorbell.wav night.flac\n"
      "  kelvarin-scan --threshold 30 --threshold alarm=40 --format csv bell.wav alarm.wav "
      "night.wav\n"
      "  kelvarin-scan --blocks pattern1.wav night.wav\n"
      "  kelvarin-scan --method spectrum doorbell.oga smoke-alarm.wav night.flac\n"
      "  arecord -f S16_LE -r 44100 -c 2 -t raw | kelvarin-scan --raw s16le:44100:2 bell.wav -",
      "kelvarin-scan"};
  std::vector<std::string> files;
  std::vector<std::string> names;
  std::vector<std::string> thresholdSettings;
  unsigned threads = std::max(1u, std::thread::hardware_concurrency());
  app.add_option("files", files,
                 "PATTERN... RECORDING: one to 64 patterns, then the recording (- for "
                 "standard input)")
      ->required();
  tools::addPatternOptions(app, names, thresholdSettings);
  tools::DetectionMethod method = tools::DetectionMethod::slope;
  tools::addMethodOption(app, method);
  tools::OutputFormat format = tools::OutputFormat::Text;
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
      ->default_str("all cores");
  std::string rawForm;
  app.add_option("--raw", rawForm,
                 "standard input is raw PCM of this form: ENCODING:RATE:CHANNELS, ENCODING "
                 "s16le, u8 or f32le (e.g. s16le:44100:2)")
      ->option_text("FORM");
  std::string plotFile;
  plot::addPlotOption(app, plotFile, "also draw the values, thresholds and occurrences into FILE");
  bool quiet = false;
  app.add_flag("-q,--quiet", quiet, "no progress on standard error");
  std::string kernel;
  app.add_option("--kernel", kernel,
                 "kernel implementation: " + engine::kernelImplementationNames() +
                     " (default: the fastest this processor supports)")
      ->check(CLI::Validator(
          [](std::string& name) { return engine::selectKernelImplementation(name); }, ""))
      ->option_text("NAME");
  if (const std::optional<int> status = tools::parseCommandLine(app, argc, argv)) return *status;

  if (files.size() < 2) {
    throw ToolError("give one to " + std::to_string(detect::MAX_PATTERNS) +
                    " patterns and then the recording (see --help)");
  }
  if (files.size() > detect::MAX_PATTERNS + 1) {
    throw ToolError("at most " + std::to_string(detect::MAX_PATTERNS) +
                    " patterns can be compared, " + std::to_string(files.size() - 1) +
                    " were given");
  }
  if (blocks) kind = tools::ReportKind::Blocks;
  const std::vector<std::string> patternFiles(files.begin(), files.end() - 1);
  const std::string& recordingName = files.back();
  if (std::find(patternFiles.begin(), patternFiles.end(), STANDARD_INPUT) != patternFiles.end()) {
    throw ToolError("only the recording can come from standard input (-), not a pattern");
  }

  ReportSetup setup;
  setup.format = format;
  setup.kind = kind;
  setup.header = !noHeader;
  setup.method = method;
  setup.defaultThreshold = tools::defaultThresholdOf(method);
  const std::vector<std::string> patternNames = tools::patternNames(patternFiles, names);
  const std::vector<uint16_t> thresholds =
      tools::patternThresholds(patternNames, thresholdSettings, setup.defaultThreshold);
  std::vector<detect::DetectorPattern> slopePatterns;
  std::vector<detect::spectrum::Pattern> spectrumPatterns;
  if (method == tools::DetectionMethod::spectrum) {
    spectrumPatterns = tools::loadSpectrumPatterns(patternFiles, patternNames, thresholds);
  } else {
    slopePatterns = tools::loadDetectorPatterns(patternFiles, patternNames, thresholds);
  }
  SoundInput recording(recordingName,
                       rawForm.empty() ? std::nullopt : std::optional(parseRawPcmFormat(rawForm)),
                       [](const std::string& notice) { tools::tellUser(TOOL_NAME, notice); });

  setup.recordingName = recordingName;
  setup.recordingRateHz = recording.rateHz();
  if (method == tools::DetectionMethod::spectrum) {
    setup.positionRateHz = recording.rateHz();
    setup.occurrenceLagSamples =
        detect::spectrum::occurrenceLagSamples(spectrumPatterns, recording.rateHz());
  }
  std::vector<plot::ScanPicturePattern> picturePatterns;
  for (size_t p = 0; p < patternFiles.size(); ++p) {
    setup.patterns.push_back({patternNames[p], patternFiles[p], thresholds[p]});
    picturePatterns.push_back({patternNames[p], thresholds[p]});
  }
  std::optional<plot::ScanPictureRecorder> pictured;
  if (!plotFile.empty()) pictured.emplace(patternFiles.size(), setup.positionRateHz);
  tools::ProgressLine progress(stderr, tools::progressWanted(quiet));
  // Each piece of the report as soon as it is made, past the progress line.
  ReportWriter report(setup, [&](std::string_view text) {
    progress.aside([&] {
      std::cout << text;
      std::cout.flush();
    });
    if (!std::cout) throw ToolError("cannot write the results");
  });
  report.onProgress = [&](uint64_t done, std::optional<uint64_t> expected) {
    progress.update(done, expected);
  };
  plot::PictureTee consumer(report, pictured ? &*pictured : nullptr);
  const tools::ScanTotals totals =
      method == tools::DetectionMethod::spectrum
          ? tools::scanSoundBySpectrum(recording, spectrumPatterns, consumer)
          : tools::scanSound(recording, slopePatterns, {.threads = threads}, consumer);
  progress.clear();
  report.finish(totals);
  if (pictured) {
    pictured->writePicture(plotFile, recording.description(), std::move(picturePatterns),
                           totals.samples);
  }
  // The report is of what the file holds; that it holds less than it says is trouble.
  if (const std::optional<std::string> shortfall = recording.endedShort()) {
    tools::tellUser(TOOL_NAME, *shortfall + "; the report is of what it holds");
    return tools::EXIT_TROUBLE;
  }
  return report.foundAnything() ? tools::EXIT_FOUND : tools::EXIT_NOT_FOUND;
}

}  // namespace

}  // namespace kelvarin::scan

int main(int argc, char** argv) {
  return kelvarin::tools::runTool(kelvarin::scan::TOOL_NAME, &kelvarin::scan::run, argc, argv);
}
