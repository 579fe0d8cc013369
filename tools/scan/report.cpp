#include "report.hpp"

#include <cstdio>
#include <iomanip>
#include <sstream>

#include "engine/constants.hpp"

namespace kelvarin::scan {

namespace {

// Blocks start at whole multiples of 3 s, so exact arithmetic in milliseconds.
uint64_t blockStartMs(size_t block) {
  return uint64_t{block} * PATTERN_SAMPLES * 1000 / SAMPLE_RATE;
}

std::string clockTime(size_t block) {
  const uint64_t ms = blockStartMs(block);
  char text[32];
  std::snprintf(text, sizeof text, "%llu:%02llu:%02llu.%03llu",
                static_cast<unsigned long long>(ms / 3'600'000),
                static_cast<unsigned long long>(ms / 60'000 % 60),
                static_cast<unsigned long long>(ms / 1000 % 60),
                static_cast<unsigned long long>(ms % 1000));
  return text;
}

void writeCsv(std::ostream& out, const ScanReport& report) {
  out << "block,start_seconds";
  for (size_t p = 0; p < report.patternNames.size(); ++p) out << ",pattern_" << p + 1;
  out << "\n";
  for (size_t b = 0; b < report.values.size(); ++b) {
    out << b << "," << blockStartSeconds(b);
    for (size_t p = 0; p < report.patternNames.size(); ++p) out << "," << report.values[b][p];
    out << "\n";
  }
}

void writeJsonLines(std::ostream& out, const ScanReport& report) {
  const size_t patterns = report.patternNames.size();
  for (size_t b = 0; b < report.values.size(); ++b) {
    out << "{\"block\":" << b << ",\"start_seconds\":" << blockStartSeconds(b) << ",\"values\":[";
    for (size_t p = 0; p < patterns; ++p) out << (p ? "," : "") << report.values[b][p];
    out << "],\"coincidences\":[";
    for (size_t p = 0; p < patterns; ++p) {
      out << (p ? "," : "") << (report.values[b][p] >= report.threshold ? "true" : "false");
    }
    out << "]}\n";
  }
}

void writeText(std::ostream& out, const ScanReport& report) {
  const size_t patterns = report.patternNames.size();
  const size_t blocks = report.values.size();
  const size_t trailing = report.recordingSamples - blocks * PATTERN_SAMPLES;
  out << "Recording: " << report.recordingName << " (" << blocks << " blocks of 3 s";
  if (trailing != 0) out << ", last " << trailing << " samples not scored";
  out << ")\n";
  for (size_t p = 0; p < patterns; ++p) {
    out << "Pattern " << p + 1 << ": " << report.patternNames[p] << "\n";
  }
  out << "Threshold: " << report.threshold << " (values at or above it are marked *)\n\n";
  out << " block  start        ";
  for (size_t p = 0; p < patterns; ++p) out << "  pattern " << p + 1;
  out << "\n";
  for (size_t b = 0; b < blocks; ++b) {
    out << std::setw(6) << b << "  " << std::left << std::setw(13) << clockTime(b) << std::right;
    for (size_t p = 0; p < patterns; ++p) {
      const uint16_t value = report.values[b][p];
      out << std::setw(10) << value << (value >= report.threshold ? '*' : ' ');
    }
    out << "\n";
  }
  out << "\nCoincidences:\n";
  for (size_t p = 0; p < patterns; ++p) {
    std::ostringstream times;
    size_t count = 0;
    for (size_t b = 0; b < blocks; ++b) {
      const uint16_t value = report.values[b][p];
      if (value < report.threshold) continue;
      times << (count ? ", " : "") << clockTime(b) << " (" << value << ")";
      ++count;
    }
    out << "  pattern " << p + 1 << ": " << count;
    if (count != 0) out << " at " << times.str();
    out << "\n";
  }
}

}  // namespace

std::string blockStartSeconds(size_t block) {
  const uint64_t ms = blockStartMs(block);
  char text[32];
  std::snprintf(text, sizeof text, "%llu.%03llu", static_cast<unsigned long long>(ms / 1000),
                static_cast<unsigned long long>(ms % 1000));
  return text;
}

void writeReport(std::ostream& out, const ScanReport& report, OutputFormat format) {
  switch (format) {
    case OutputFormat::csv:
      writeCsv(out, report);
      break;
    case OutputFormat::jsonl:
      writeJsonLines(out, report);
      break;
    case OutputFormat::text:
      writeText(out, report);
      break;
  }
}

}  // namespace kelvarin::scan
