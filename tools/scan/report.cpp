#include "report.hpp"

#include <algorithm>
#include <iomanip>
#include <sstream>

#include "base/printable_text.hpp"
#include "common/output_text.hpp"
#include "detect/stream_position.hpp"

namespace kelvarin::scan {

namespace {

using detect::Occurrence;
using tools::csvField;
using tools::jsonString;

// Every method reports blocks of 3 s.
constexpr uint32_t BLOCK_SECONDS = PATTERN_SAMPLES / SAMPLE_RATE;

// Positions of the report's results as text, at their own rate.
std::string secondsText(const ScanReport& report, int64_t sample) {
  return detect::secondsText(sample, report.positionRateHz);
}

std::string clockText(const ScanReport& report, int64_t sample) {
  return detect::clockText(sample, report.positionRateHz);
}

int64_t blockStartSample(const ScanReport& report, uint64_t block) {
  return static_cast<int64_t>(block) * BLOCK_SECONDS * report.positionRateHz;
}

// Where an occurrence starts in the recording's own samples.
int64_t recordingSample(const ScanReport& report, int64_t sample) {
  return report.positionRateHz == report.recordingRateHz
             ? sample
             : detect::sampleAtRate(sample, report.recordingRateHz);
}

bool isCoincidence(const ScanReport& report, const detect::BlockValues& block, size_t pattern) {
  return reachesThreshold(block.scores[pattern].value, report.patterns[pattern].threshold);
}

// Occurrences by start time, then by pattern.
std::vector<Occurrence> inTimeOrder(const ScanReport& report) {
  std::vector<Occurrence> occurrences = report.result.occurrences;
  detect::sortByStart(occurrences);
  return occurrences;
}

void writeRecordingLine(std::ostream& out, const ScanReport& report) {
  const size_t blocks = report.result.blocks.size();
  // The slope method leaves the samples after the last whole block out; another
  // method reports blocks of whole 3 s, but finds sounds up to the end.
  const size_t trailing =
      report.method == "slope" ? report.recordingSamples - blocks * PATTERN_SAMPLES : 0;
  out << "Recording: " << base::printableText(report.recordingName) << " (" << blocks
      << " blocks of 3 s";
  if (trailing != 0) out << ", last " << trailing << " samples not scored";
  out << ")\n";
}

void writeMetadata(std::ostream& out, const ScanReport& report, ReportKind kind) {
  out << "{\"metadata\":{\"report\":\""
      << (kind == ReportKind::occurrences ? "occurrences" : "blocks") << "\",\"method\":\""
      << report.method << "\",\"recording\":" << jsonString(report.recordingName)
      << ",\"sample_rate\":" << report.positionRateHz
      << ",\"recording_sample_rate\":" << report.recordingRateHz
      << ",\"block_samples\":" << BLOCK_SECONDS * report.positionRateHz
      << ",\"block_seconds\":3,\"blocks\":" << report.result.blocks.size()
      << ",\"threshold\":" << report.defaultThreshold << ",\"patterns\":[";
  for (size_t p = 0; p < report.patterns.size(); ++p) {
    const ReportPattern& pattern = report.patterns[p];
    out << (p ? "," : "") << "{\"pattern\":" << p + 1 << ",\"name\":" << jsonString(pattern.name)
        << ",\"file\":" << jsonString(pattern.file) << ",\"threshold\":" << pattern.threshold
        << "}";
  }
  out << "]}}\n";
}

// Occurrences ---------------------------------------------------------------------

void writeOccurrencesCsv(std::ostream& out, const ScanReport& report) {
  if (report.header) out << "pattern,name,start_seconds,end_seconds,value,block,start_sample\n";
  for (const Occurrence& o : inTimeOrder(report)) {
    out << o.pattern + 1 << "," << csvField(report.patterns[o.pattern].name) << ","
        << secondsText(report, o.startSample) << "," << secondsText(report, o.endSample()) << ","
        << o.value << "," << o.block << "," << recordingSample(report, o.startSample) << "\n";
  }
}

void writeOccurrencesJson(std::ostream& out, const ScanReport& report) {
  if (report.header) writeMetadata(out, report, ReportKind::occurrences);
  for (const Occurrence& o : inTimeOrder(report)) {
    out << "{\"pattern\":" << o.pattern + 1
        << ",\"name\":" << jsonString(report.patterns[o.pattern].name)
        << ",\"start_seconds\":" << secondsText(report, o.startSample)
        << ",\"end_seconds\":" << secondsText(report, o.endSample()) << ",\"value\":" << o.value
        << ",\"block\":" << o.block
        << ",\"start_sample\":" << recordingSample(report, o.startSample) << "}\n";
  }
}

void writeOccurrencesText(std::ostream& out, const ScanReport& report) {
  writeRecordingLine(out, report);
  out << "Patterns:";
  size_t nameWidth = 7;
  for (size_t p = 0; p < report.patterns.size(); ++p) {
    const ReportPattern& pattern = report.patterns[p];
    out << (p ? ", " : " ") << base::printableText(pattern.name) << " ("
        << base::printableText(pattern.file) << ", threshold " << pattern.threshold << ")";
    nameWidth = std::max(nameWidth, base::printableText(pattern.name).size());
  }
  out << "\n\n";
  const std::vector<Occurrence> occurrences = inTimeOrder(report);
  if (!occurrences.empty()) {
    out << std::left << std::setw(static_cast<int>(nameWidth)) << "pattern" << std::right
        << "       start  (h:mm:ss.mmm)         end  value  block\n";
    for (const Occurrence& o : occurrences) {
      out << std::left << std::setw(static_cast<int>(nameWidth))
          << base::printableText(report.patterns[o.pattern].name) << std::right << std::setw(12)
          << secondsText(report, o.startSample) << std::setw(15) << clockText(report, o.startSample)
          << std::setw(12) << secondsText(report, o.endSample()) << std::setw(7) << o.value
          << std::setw(7) << o.block << "\n";
    }
    out << "\n";
  }
  out << "Summary:\n";
  for (size_t p = 0; p < report.patterns.size(); ++p) {
    size_t count = 0;
    uint16_t lowest = 0xFFFF, highest = 0;
    for (const Occurrence& o : occurrences) {
      if (o.pattern != p) continue;
      ++count;
      lowest = std::min(lowest, o.value);
      highest = std::max(highest, o.value);
    }
    out << "  " << base::printableText(report.patterns[p].name) << ": ";
    if (count == 0) {
      out << "not found\n";
    } else {
      out << count << (count == 1 ? " occurrence" : " occurrences");
      if (count == 1) {
        out << ", value " << lowest << "\n";
      } else if (lowest == highest) {
        out << ", value " << lowest << " each\n";
      } else {
        out << ", values " << lowest << " to " << highest << "\n";
      }
    }
  }
}

// Blocks --------------------------------------------------------------------------

void writeBlocksCsv(std::ostream& out, const ScanReport& report) {
  const size_t patterns = report.patterns.size();
  if (report.header) {
    out << "block,start_seconds";
    for (size_t p = 0; p < patterns; ++p) out << ",pattern_" << p + 1;
    for (size_t p = 0; p < patterns; ++p) out << ",coincidence_" << p + 1;
    for (size_t p = 0; p < patterns; ++p) out << ",best_offset_seconds_" << p + 1;
    out << "\n";
  }
  for (const detect::BlockValues& block : report.result.blocks) {
    out << block.block << "," << secondsText(report, blockStartSample(report, block.block));
    for (const detect::PatternScore& score : block.scores) out << "," << score.value;
    for (size_t p = 0; p < patterns; ++p) {
      out << "," << (isCoincidence(report, block, p) ? "true" : "false");
    }
    for (const detect::PatternScore& score : block.scores) {
      out << "," << secondsText(report, score.startSample);
    }
    out << "\n";
  }
}

void writeBlocksJson(std::ostream& out, const ScanReport& report) {
  if (report.header) writeMetadata(out, report, ReportKind::blocks);
  const size_t patterns = report.patterns.size();
  for (const detect::BlockValues& block : report.result.blocks) {
    out << "{\"block\":" << block.block
        << ",\"start_seconds\":" << secondsText(report, blockStartSample(report, block.block))
        << ",\"values\":[";
    for (size_t p = 0; p < patterns; ++p) out << (p ? "," : "") << block.scores[p].value;
    out << "],\"coincidences\":[";
    for (size_t p = 0; p < patterns; ++p) {
      out << (p ? "," : "") << (isCoincidence(report, block, p) ? "true" : "false");
    }
    out << "],\"best_offset_seconds\":[";
    for (size_t p = 0; p < patterns; ++p) {
      out << (p ? "," : "") << secondsText(report, block.scores[p].startSample);
    }
    out << "],\"names\":[";
    for (size_t p = 0; p < patterns; ++p) {
      out << (p ? "," : "") << jsonString(report.patterns[p].name);
    }
    out << "]}\n";
  }
}

void writeBlocksText(std::ostream& out, const ScanReport& report) {
  const size_t patterns = report.patterns.size();
  writeRecordingLine(out, report);
  for (size_t p = 0; p < patterns; ++p) {
    const ReportPattern& pattern = report.patterns[p];
    out << "Pattern " << p + 1 << ": " << base::printableText(pattern.name) << " ("
        << base::printableText(pattern.file) << ", threshold " << pattern.threshold << ")\n";
  }
  out << "Values at or above their pattern's threshold are marked *\n\n";
  out << " block  start        ";
  for (size_t p = 0; p < patterns; ++p) out << "  pattern " << p + 1;
  out << "\n";
  for (const detect::BlockValues& block : report.result.blocks) {
    out << std::setw(6) << block.block << "  " << std::left << std::setw(13)
        << clockText(report, blockStartSample(report, block.block)) << std::right;
    for (size_t p = 0; p < patterns; ++p) {
      out << std::setw(10) << block.scores[p].value
          << (isCoincidence(report, block, p) ? '*' : ' ');
    }
    out << "\n";
  }
  out << "\nCoincidences:\n";
  for (size_t p = 0; p < patterns; ++p) {
    std::ostringstream times;
    size_t count = 0;
    for (const detect::BlockValues& block : report.result.blocks) {
      if (!isCoincidence(report, block, p)) continue;
      times << (count ? ", " : "") << clockText(report, blockStartSample(report, block.block))
            << " (" << block.scores[p].value << ")";
      ++count;
    }
    out << "  pattern " << p + 1 << ": " << count;
    if (count != 0) out << " at " << times.str();
    out << "\n";
  }
}

}  // namespace

void writeReport(std::ostream& out, const ScanReport& report, OutputFormat format,
                 ReportKind kind) {
  const bool occurrences = kind == ReportKind::occurrences;
  switch (format) {
    case OutputFormat::csv:
      occurrences ? writeOccurrencesCsv(out, report) : writeBlocksCsv(out, report);
      return;
    case OutputFormat::jsonl:
      occurrences ? writeOccurrencesJson(out, report) : writeBlocksJson(out, report);
      return;
    case OutputFormat::text:
      occurrences ? writeOccurrencesText(out, report) : writeBlocksText(out, report);
      return;
  }
}

bool foundAnything(const ScanReport& report, ReportKind kind) {
  if (kind == ReportKind::occurrences) return !report.result.occurrences.empty();
  for (const detect::BlockValues& block : report.result.blocks) {
    for (size_t p = 0; p < report.patterns.size(); ++p) {
      if (isCoincidence(report, block, p)) return true;
    }
  }
  return false;
}

}  // namespace kelvarin::scan
