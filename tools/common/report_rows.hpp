#pragma once

// The rows of the reports in the formats for programs (CSV, JSON lines), made from
// the column tables of report_formats.hpp: kelvarin-scan's and kelvarin-archive's
// alike. Text in a row is made printable (base::printableText) on the way out, so
// that every line is valid UTF-8 without control characters whatever it is given.

#include <string>
#include <vector>

#include "common/report_formats.hpp"

namespace kelvarin::tools {

// Occurrence rows; with `severalRecordings` the recording's file comes first.
class OccurrenceRows {
 public:
  OccurrenceRows(OutputFormat format, bool severalRecordings);
  // The column names as a line (CSV), or nothing (JSON lines, whose records name
  // their members).
  std::string header() const;
  std::string line(const OccurrenceRow& row) const;

 private:
  OutputFormat format_;
  bool severalRecordings_;
};

// Block rows of one recording; with `severalRecordings` its file comes first.
class BlockRows {
 public:
  BlockRows(OutputFormat format, std::vector<ReportPattern> patterns, uint32_t recordingRateHz,
            bool severalRecordings = false, std::string file = {},
            uint32_t positionRateHz = SAMPLE_RATE, bool madeUpHistory = true);
  std::string header() const;
  std::string line(const detect::BlockValues& values) const;

 private:
  OutputFormat format_;
  std::vector<ReportPattern> patterns_;
  uint32_t recordingRateHz_;
  bool severalRecordings_;
  std::string file_;
  uint32_t positionRateHz_;
  bool madeUpHistory_;
};

// The names of the occurrence columns, for a report of one recording or of several.
std::vector<std::string> occurrenceColumnNames(bool severalRecordings);

}  // namespace kelvarin::tools
