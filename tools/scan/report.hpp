#pragma once

// How kelvarin-scan writes its results: occurrences (one row per detected sound) or
// blocks (one row per 3-second block), as text, CSV or JSON lines.

#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

#include "base/constants.hpp"
#include "base/threshold.hpp"
#include "detect/batch_scan.hpp"

namespace kelvarin::scan {

enum class OutputFormat { text, csv, jsonl };
enum class ReportKind { occurrences, blocks };

struct ReportPattern {
  std::string name;
  std::string file;
  uint16_t threshold = DEFAULT_THRESHOLD;
};

struct ScanReport {
  std::string recordingName;
  size_t recordingSamples = 0;  // at positionRateHz
  // The method that found the results, the rate of their positions (6144 Hz for the
  // slope method, the recording's own for the spectrum method) and the recording's.
  std::string method = "slope";
  uint32_t positionRateHz = SAMPLE_RATE;
  uint32_t recordingRateHz = SAMPLE_RATE;
  std::vector<ReportPattern> patterns;
  uint16_t defaultThreshold = DEFAULT_THRESHOLD;
  bool header = true;  // CSV column names, the JSON lines' metadata record
  detect::ScanResult result;
};

void writeReport(std::ostream& out, const ScanReport& report, OutputFormat format, ReportKind kind);

// Whether the report holds anything found: an occurrence, or for blocks a value at
// or above its pattern's threshold.
bool foundAnything(const ScanReport& report, ReportKind kind);

}  // namespace kelvarin::scan
