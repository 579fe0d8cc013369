#pragma once

// How kelvarin-scan writes its results: occurrences (one row per detected sound) or
// blocks (one row per 3-second block), as text, CSV or JSON lines, written as the scan
// goes, so that nothing of the recording is kept: each row as soon as it is final
// (occurrences in the order of their starts), a summary at the end.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "common/detection_method.hpp"
#include "common/report_formats.hpp"
#include "common/scan_pipeline.hpp"

namespace kelvarin::scan {

struct ReportSetup {
  tools::OutputFormat format = tools::OutputFormat::Text;
  tools::ReportKind kind = tools::ReportKind::Occurrences;
  std::string recordingName;
  uint32_t recordingRateHz = SAMPLE_RATE;  // for the starts as the recording's own samples
  // The method that finds the results and the rate of their positions: 6144 Hz for
  // the slope method, the recording's own for the spectrum method.
  tools::DetectionMethod method = tools::DetectionMethod::slope;
  uint32_t positionRateHz = SAMPLE_RATE;
  // How far before the end of the last block handed over an occurrence still to come
  // may start, in positions: the slope method's come at most two blocks late (less
  // a sample), the spectrum method's once no later detection can come within a
  // pattern's length (spectrum_scan.hpp).
  int64_t occurrenceLagSamples = 2 * detect::BLOCK_SAMPLES - 1;
  std::vector<tools::ReportPattern> patterns;
  uint16_t defaultThreshold = DEFAULT_THRESHOLD;
  bool header = true;  // CSV column names, the JSON lines' metadata record
  // The recordings one report covers (kelvarin-scan's in one run); with more than one,
  // every row names its recording (the `file` column) and the one metadata record
  // counts them, as kelvarin-archive's results do.
  size_t recordings = 1;
};

// The lines of one report: its opening, each row when it is final, its end.
class ReportLines {
 public:
  virtual ~ReportLines() = default;
  virtual std::string opening() = 0;
  virtual std::string occurrence(const detect::Occurrence& /*occurrence*/) { return {}; }
  virtual std::string block(const detect::BlockValues& /*values*/) { return {}; }
  virtual std::string closing(const tools::ScanTotals& /*totals*/) { return {}; }
};

// The text report (text_report.cpp).
std::unique_ptr<ReportLines> textReport(const ReportSetup& setup);

// A scan's consumer that writes the report through `write` as the scan goes: the
// opening at once, then whatever each block makes final, and the end by finish().
class ReportWriter final : public tools::ScanConsumer {
 public:
  using Write = std::function<void(std::string_view text)>;
  ReportWriter(const ReportSetup& setup, Write write);
  ReportWriter(const ReportWriter&) = delete;  // its lines refer to its setup
  ReportWriter& operator=(const ReportWriter&) = delete;

  void block(const detect::BlockValues& values) override;
  void occurrence(const detect::Occurrence& occurrence) override;
  void progress(uint64_t samplesDone, std::optional<uint64_t> samplesExpected) override;
  void finish(const tools::ScanTotals& totals);

  // The progress of the scan, for a progress line.
  std::function<void(uint64_t, std::optional<uint64_t>)> onProgress;

  // Whether the report holds anything found: an occurrence, or for blocks a value at
  // or above its pattern's threshold.
  bool foundAnything() const { return found_; }

 private:
  void emit(const std::string& text);
  void releaseFinal();
  void releaseUpTo(int64_t startBefore);

  ReportSetup setup_;
  std::unique_ptr<ReportLines> lines_;
  Write write_;
  // Occurrences made final but not yet written: one with an earlier start may still
  // come, but only from the block being added or the one before it.
  std::vector<detect::Occurrence> waiting_;
  uint64_t blocksDone_ = 0;  // blocks whose occurrences have all been handed over
  bool opened_ = false;
  bool found_ = false;
};

}  // namespace kelvarin::scan
