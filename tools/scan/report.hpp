#pragma once

// How kelvarin-scan writes its results.

#include <array>
#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

namespace kelvarin::scan {

enum class OutputFormat { text, csv, jsonl };

struct ScanReport {
  std::string recordingName;
  size_t recordingSamples = 0;
  std::vector<std::string> patternNames;
  unsigned threshold = 27;
  std::vector<std::array<uint16_t, 3>> values;  // per block, patterns in order
};

void writeReport(std::ostream& out, const ScanReport& report, OutputFormat format);

// Start of a block in seconds with three decimals, e.g. "3.000".
std::string blockStartSeconds(size_t block);

}  // namespace kelvarin::scan
