#include "report.hpp"

#include <algorithm>

#include "common/json_text.hpp"
#include "common/report_rows.hpp"

namespace kelvarin::scan {

namespace {

using tools::Json;
using tools::OutputFormat;
using tools::ReportKind;

// The JSON lines' first record: what the rows that follow need to be read. A report of
// several recordings has one, which counts them (each row names its own, and its
// start_sample is at that recording's rate), as kelvarin-archive's results do.
std::string metadataLine(const ReportSetup& setup) {
  Json patterns = Json::array();
  for (size_t p = 0; p < setup.patterns.size(); ++p) {
    const tools::ReportPattern& pattern = setup.patterns[p];
    patterns.push_back({{"pattern", p + 1},
                        {"name", tools::jsonText(pattern.name)},
                        {"file", tools::jsonText(pattern.file)},
                        {"threshold", pattern.threshold}});
  }
  Json metadata = {{"report", tools::wordOf(setup.kind)}};
  if (setup.recordings > 1) {
    metadata["recordings"] = setup.recordings;
  } else {
    metadata["recording"] = tools::jsonText(setup.recordingName);
    metadata["recording_sample_rate"] = setup.recordingRateHz;
  }
  // The spectrum method's positions are each recording's own samples: of several
  // recordings, at no one rate.
  const bool oneRate = setup.method == tools::DetectionMethod::slope || setup.recordings == 1;
  metadata.update(
      {{"sample_rate", oneRate ? Json(setup.positionRateHz) : Json()},
       {"block_samples", oneRate ? Json(tools::blockStartAt(1, setup.positionRateHz)) : Json()},
       {"block_seconds", PATTERN_SAMPLES / SAMPLE_RATE},
       {"threshold", setup.defaultThreshold},
       {"patterns", patterns},
       {"method", tools::nameOf(setup.method)}});
  return tools::jsonLine({{"metadata", metadata}}) + "\n";
}

// The formats for programs: the rows of tools/common, after CSV's column names or the
// JSON lines' metadata record.
std::string recordsOpening(const ReportSetup& setup, const std::string& columnNames) {
  if (!setup.header) return {};
  return setup.format == OutputFormat::JsonLines ? metadataLine(setup) : columnNames;
}

class OccurrenceRecords final : public ReportLines {
 public:
  explicit OccurrenceRecords(const ReportSetup& setup)
      : setup_(setup), rows_(setup.format, setup.recordings > 1) {}
  std::string opening() override { return recordsOpening(setup_, rows_.header()); }
  std::string occurrence(const detect::Occurrence& occurrence) override {
    return rows_.line({occurrence, setup_.patterns[occurrence.pattern].name, setup_.recordingRateHz,
                       setup_.recordingName, setup_.positionRateHz});
  }

 private:
  const ReportSetup& setup_;
  tools::OccurrenceRows rows_;
};

class BlockRecords final : public ReportLines {
 public:
  explicit BlockRecords(const ReportSetup& setup)
      : setup_(setup),
        rows_(setup.format, setup.patterns, setup.recordingRateHz, setup.recordings > 1,
              setup.recordingName, setup.positionRateHz,
              setup.method == tools::DetectionMethod::slope) {}
  std::string opening() override { return recordsOpening(setup_, rows_.header()); }
  std::string block(const detect::BlockValues& values) override { return rows_.line(values); }

 private:
  const ReportSetup& setup_;
  tools::BlockRows rows_;
};

std::unique_ptr<ReportLines> reportLines(const ReportSetup& setup) {
  switch (setup.format) {
    case OutputFormat::Text:
      return textReport(setup);
    case OutputFormat::Csv:
    case OutputFormat::JsonLines:
      if (setup.kind == ReportKind::Occurrences) return std::make_unique<OccurrenceRecords>(setup);
      return std::make_unique<BlockRecords>(setup);
  }
  return nullptr;
}

}  // namespace

ReportWriter::ReportWriter(const ReportSetup& setup, Write write)
    : setup_(setup), lines_(reportLines(setup_)), write_(std::move(write)) {}

// The opening waits for the first block, so that a recording that holds no sound at
// all gives no report, only its error.
void ReportWriter::emit(const std::string& text) {
  if (!opened_) {
    opened_ = true;
    emit(lines_->opening());
  }
  if (!text.empty()) write_(text);
}

void ReportWriter::block(const detect::BlockValues& values) {
  emit({});
  if (setup_.kind == ReportKind::Blocks) {
    const tools::BlockRow row{values, setup_.patterns, setup_.recordingRateHz, setup_.recordingName,
                              setup_.positionRateHz};
    for (size_t p = 0; p < setup_.patterns.size() && !found_; ++p) {
      found_ = tools::isCoincidence(row, p);
    }
    emit(lines_->block(values));
    return;
  }
  releaseFinal();
  blocksDone_ = values.block + 1;
}

// Writes the occurrences that no later one can start before. Those handed over so far
// are all that the blocks before blocksDone_ made final; any other starts at most the
// method's lag before the end of the last of them (for the slope method: in a window
// of the last of them or of a later block, one sample after the start of the block
// before that, at the earliest; stream_position.hpp).
void ReportWriter::releaseFinal() {
  releaseUpTo(tools::blockStartAt(blocksDone_, setup_.positionRateHz) -
              setup_.occurrenceLagSamples);
}

void ReportWriter::occurrence(const detect::Occurrence& occurrence) {
  if (setup_.kind != ReportKind::Occurrences) return;
  found_ = true;
  waiting_.push_back(occurrence);
}

// After each piece of the recording, whose blocks' occurrences have all been handed over.
void ReportWriter::progress(uint64_t samplesDone, std::optional<uint64_t> samplesExpected) {
  if (setup_.kind == ReportKind::Occurrences) releaseFinal();
  if (onProgress) onProgress(samplesDone, samplesExpected);
}

void ReportWriter::finish(const tools::ScanTotals& totals) {
  emit({});
  releaseUpTo(INT64_MAX);
  emit(lines_->closing(totals));
}

// Writes the waiting occurrences that start before `startBefore`, by start and then
// by pattern: the order of the report.
void ReportWriter::releaseUpTo(int64_t startBefore) {
  if (waiting_.empty()) return;
  detect::sortByStart(waiting_);
  const auto end = std::find_if(waiting_.begin(), waiting_.end(), [&](const detect::Occurrence& o) {
    return o.startSample >= startBefore;
  });
  std::string text;
  for (auto o = waiting_.begin(); o != end; ++o) text += lines_->occurrence(*o);
  waiting_.erase(waiting_.begin(), end);
  emit(text);
}

}  // namespace kelvarin::scan
