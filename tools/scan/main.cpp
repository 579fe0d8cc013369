// kelvarin-scan: compares a recording with up to three patterns offline, block by
// block, with the values a live comparison would show.

#include <CLI/CLI.hpp>

#include <algorithm>
#include <array>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "engine/block_file_format.hpp"
#include "engine/kernel_implementations.hpp"
#include "host/audio/audio_file.hpp"
#include "report.hpp"
#include "scanner.hpp"

namespace kelvarin::scan {

namespace {

class ScanError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

std::string quoted(const std::string& name) {
  return "'" + name + "'";
}

// A pattern file as the program wrote it is taken byte for byte (its header is not
// looked at beyond the RIFF/WAVE tags); any other sound file gives its first 3 s.
std::array<uint8_t, PATTERN_SAMPLES> loadPatternSamples(const std::string& name) {
  std::array<uint8_t, PATTERN_SAMPLES> samples{};
  std::error_code error;
  if (std::filesystem::file_size(name, error) == BLOCK_FILE_BYTES && !error) {
    std::ifstream in(name, std::ios::binary);
    std::vector<char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (bytes.size() == BLOCK_FILE_BYTES && std::equal(bytes.begin(), bytes.begin() + 4, "RIFF") &&
        std::equal(bytes.begin() + 8, bytes.begin() + 12, "WAVE")) {
      std::copy(bytes.begin() + WAV_HEADER_SIZE, bytes.end(), samples.begin());
      return samples;
    }
  }
  const std::vector<uint8_t> decoded = loadAudioFile(name, PATTERN_SAMPLES);
  if (decoded.size() < PATTERN_SAMPLES) {
    throw ScanError("pattern " + quoted(name) + " is shorter than 3 seconds (" +
                    std::to_string(decoded.size()) + " samples at 6144 Hz, " +
                    std::to_string(PATTERN_SAMPLES) + " needed)");
  }
  std::copy(decoded.begin(), decoded.end(), samples.begin());
  return samples;
}

int run(int argc, char** argv) {
  CLI::App app{
      "Compares a recording with one to three patterns, 3-second block by block, and gives\n"
      "for every block and pattern the similarity value that a live comparison started\n"
      "on the same sound would show.\n\n"
      "Patterns are the program's own pattern files (pattern1.wav ...) or any sound file\n"
      "(its first 3 seconds); the recording is any sound file.\n\n"
      "Example:\n"
      "  kelvarin-scan --threshold 30 --format csv pattern1.wav doorbell.flac night.wav",
      "kelvarin-scan"};
  std::vector<std::string> files;
  unsigned threshold = 27;
  unsigned threads = std::max(1u, std::thread::hardware_concurrency());
  app.add_option("files", files, "PATTERN... RECORDING: one to three patterns, then the recording")
      ->required();
  app.add_option("--threshold", threshold, "values at or above it are coincidences (0-99)")
      ->check(CLI::Range(0u, 99u))
      ->capture_default_str();
  std::string formatName = "text";
  app.add_option("--format", formatName, "text (a table and the coincidences), csv or jsonl")
      ->check(CLI::IsMember({"text", "csv", "jsonl"}))
      ->capture_default_str();
  app.add_option("--threads", threads, "threads to share the blocks among (default: all cores)")
      ->check(CLI::Range(1u, 1024u))
      ->default_str("all cores");
  std::string kernel;
  app.add_option("--kernel", kernel,
                 "kernel implementation: " + kernelImplementationNames() +
                     " (default: the fastest this processor supports)")
      ->check(
          CLI::Validator([](std::string& name) { return selectKernelImplementation(name); }, ""))
      ->option_text("NAME");
  try {
    app.parse(argc, argv);
  } catch (const CLI::ParseError& e) {
    return app.exit(e);
  }

  if (files.size() < 2) {
    throw ScanError("give one to three patterns and then the recording (see --help)");
  }
  if (files.size() > 4) {
    throw ScanError("at most three patterns can be compared, " + std::to_string(files.size() - 1) +
                    " were given");
  }
  const OutputFormat format = formatName == "csv"     ? OutputFormat::csv
                              : formatName == "jsonl" ? OutputFormat::jsonl
                                                      : OutputFormat::text;
  const std::vector<std::string> patternNames(files.begin(), files.end() - 1);
  const std::string& recordingName = files.back();

  std::vector<SlopeBits> patterns;
  for (const std::string& name : patternNames) {
    const PreparedPattern pattern = preparePattern(loadPatternSamples(name));
    if (!pattern.accepted()) {
      throw ScanError("pattern " + quoted(name) + " is refused: only " +
                      std::to_string(pattern.rises()) + " of its " +
                      std::to_string(PATTERN_SAMPLES) + " samples rise, " +
                      std::to_string(RISES_NEEDED) + " are needed (too quiet or too plain)");
    }
    patterns.push_back(pattern.bits);
  }
  const std::vector<uint8_t> recording = loadAudioFile(recordingName);

  ScanReport report;
  report.recordingName = recordingName;
  report.recordingSamples = recording.size();
  report.patternNames = patternNames;
  report.threshold = threshold;
  report.values = scanRecording(recording, patterns, threads);
  writeReport(std::cout, report, format);
  std::cout.flush();
  if (!std::cout) throw ScanError("cannot write the results");
  return 0;
}

}  // namespace

}  // namespace kelvarin::scan

int main(int argc, char** argv) {
  try {
    return kelvarin::scan::run(argc, argv);
  } catch (const std::exception& e) {
    std::cerr << "kelvarin-scan: " << e.what() << "\n";
    return 1;
  }
}
