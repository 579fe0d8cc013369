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
#include "common/scan_pipeline.hpp"
#include "common/spectrum_scan.hpp"
#include "detect/detector.hpp"
#include "engine/kernel_implementations.hpp"
#include "host/audio/sound_input.hpp"
#include "plot/picture_file.hpp"
#include "plot/scan_picture_recorder.hpp"
#include "report.hpp"

namespace kelvarin::scan {

namespace {

using tools::ToolError;

// Keeps everything for the report, which needs all of it (the text report's first
// line counts the blocks): a block's values are some 100 bytes for 3 s of sound, a
// six-hundredth of its samples.
class ReportCollector final : public tools::ResultCollector {
 public:
  explicit ReportCollector(tools::ProgressLine& progress) : progress_(progress) {}
  void progress(uint64_t samplesDone, std::optional<uint64_t> samplesExpected) override {
    progress_.update(samplesDone, samplesExpected);
  }

 private:
  tools::ProgressLine& progress_;
};

int run(int argc, char** argv) {
  CLI::App app{
      "Finds one to 64 patterns in a recording: every 3-second block is compared with\n"
      "each pattern at every offset, with the similarity value a live comparison started\n"
      "on the same sound would show, and each sound found is reported once, with the\n"
      "time it starts (to 1/6144 s) and its value.\n\n"
      "Patterns are the program's own pattern files (pattern1.wav ...) or any sound file\n"
      "(its first 3 seconds; with --method spectrum the whole sound, 0.1 to 10 s once its\n"
      "quiet ends are cut, at its own rate); the recording is any sound file, or - for\n"
      "standard input\n"
      "(a WAV stream, or raw PCM with --raw). A pattern is named after its file (the\n"
      "name without directory and extension) unless --name names it. On a terminal the\n"
      "progress is shown on standard error (-q: not).\n\n"
      "Exit status: 0 something was found, 1 nothing was found, 2 trouble.\n\n"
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
  std::string formatName = "text";
  app.add_option("--format", formatName, "text, csv or jsonl")
      ->check(command_line::oneOf({"text", "csv", "jsonl"}))
      ->capture_default_str();
  std::string reportName = "occurrences";
  app.add_option("--report", reportName,
                 "occurrences (one row per sound found) or blocks (one row per 3-second block "
                 "with every pattern's value)")
      ->check(command_line::oneOf({"occurrences", "blocks"}))
      ->capture_default_str();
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
  const OutputFormat format = formatName == "csv"     ? OutputFormat::csv
                              : formatName == "jsonl" ? OutputFormat::jsonl
                                                      : OutputFormat::text;
  const ReportKind kind =
      blocks || reportName == "blocks" ? ReportKind::blocks : ReportKind::occurrences;
  const std::vector<std::string> patternFiles(files.begin(), files.end() - 1);
  const std::string& recordingName = files.back();
  if (std::find(patternFiles.begin(), patternFiles.end(), STANDARD_INPUT) != patternFiles.end()) {
    throw ToolError("only the recording can come from standard input (-), not a pattern");
  }

  ScanReport report;
  report.method = tools::nameOf(method);
  report.defaultThreshold = tools::defaultThresholdOf(method);
  const std::vector<std::string> patternNames = tools::patternNames(patternFiles, names);
  const std::vector<uint16_t> thresholds =
      tools::patternThresholds(patternNames, thresholdSettings, report.defaultThreshold);
  std::vector<detect::DetectorPattern> slopePatterns;
  std::vector<detect::spectrum::Pattern> spectrumPatterns;
  if (method == tools::DetectionMethod::spectrum) {
    spectrumPatterns = tools::loadSpectrumPatterns(patternFiles, patternNames, thresholds);
  } else {
    slopePatterns = tools::loadDetectorPatterns(patternFiles, patternNames, thresholds);
  }
  SoundInput recording(recordingName,
                       rawForm.empty() ? std::nullopt : std::optional(parseRawPcmFormat(rawForm)));

  report.recordingName = recordingName;
  report.recordingRateHz = recording.rateHz();
  for (size_t p = 0; p < patternFiles.size(); ++p) {
    report.patterns.push_back({patternNames[p], patternFiles[p], thresholds[p]});
  }
  report.header = !noHeader;
  std::optional<plot::ScanPictureRecorder> pictured;
  if (!plotFile.empty()) {
    // The picture draws the slope method's blocks at 6144 Hz and its patterns' bits.
    if (method == tools::DetectionMethod::spectrum) {
      throw ToolError("--plot draws the slope method's scan; it is not made for --method spectrum");
    }
    pictured.emplace(slopePatterns.size());
  }
  {
    tools::ProgressLine progress(stderr, tools::progressWanted(quiet));
    ReportCollector collector(progress);
    plot::PictureTee consumer(collector, pictured ? &*pictured : nullptr);
    if (method == tools::DetectionMethod::spectrum) {
      report.positionRateHz = recording.rateHz();
      report.recordingSamples =
          tools::scanSoundBySpectrum(recording, spectrumPatterns, consumer).samples;
    } else {
      report.recordingSamples =
          tools::scanSound(recording, slopePatterns, {.threads = threads}, consumer).samples;
    }
    report.result = std::move(collector.result);
  }
  writeReport(std::cout, report, format, kind);
  std::cout.flush();
  if (!std::cout) throw ToolError("cannot write the results");
  if (pictured)
    pictured->writePicture(plotFile, recording.description(), slopePatterns,
                           report.recordingSamples);
  return foundAnything(report, kind) ? tools::EXIT_FOUND : tools::EXIT_NOT_FOUND;
}

}  // namespace

}  // namespace kelvarin::scan

int main(int argc, char** argv) {
  return kelvarin::tools::runTool("kelvarin-scan", &kelvarin::scan::run, argc, argv);
}
