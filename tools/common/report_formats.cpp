#include "common/report_formats.hpp"

#include <set>

#include "base/constants.hpp"

namespace kelvarin::tools {

std::string_view wordOf(OutputFormat format) {
  for (const OutputFormatEntry& entry : OUTPUT_FORMATS) {
    if (entry.format == format) return entry.word;
  }
  return {};
}

std::string_view wordOf(ReportKind kind) {
  for (const ReportKindEntry& entry : REPORT_KINDS) {
    if (entry.kind == kind) return entry.word;
  }
  return {};
}

std::vector<std::pair<std::string, OutputFormat>> outputFormatChoices(bool forProgramsOnly) {
  std::vector<std::pair<std::string, OutputFormat>> choices;
  for (const OutputFormatEntry& entry : OUTPUT_FORMATS) {
    if (entry.forPrograms || !forProgramsOnly) choices.emplace_back(entry.word, entry.format);
  }
  return choices;
}

std::vector<std::pair<std::string, ReportKind>> reportKindChoices() {
  std::vector<std::pair<std::string, ReportKind>> choices;
  for (const ReportKindEntry& entry : REPORT_KINDS) choices.emplace_back(entry.word, entry.kind);
  return choices;
}

int64_t sampleAtRate(int64_t sample, uint32_t rateHz, uint32_t fromRateHz) {
  // Twice the position at the recording's rate, plus one: floor of that halved is
  // the nearest sample, a half rounded up, for starts before the recording as well.
  const __int128 doubled = static_cast<__int128>(sample) * rateHz * 2 + fromRateHz;
  const __int128 divisor = 2 * static_cast<__int128>(fromRateHz);
  __int128 quotient = doubled / divisor;
  if (doubled % divisor != 0 && doubled < 0) --quotient;
  return static_cast<int64_t>(quotient);
}

int64_t blockStartAt(uint64_t block, uint32_t positionRateHz) {
  return static_cast<int64_t>(block) * (PATTERN_SAMPLES / SAMPLE_RATE) * positionRateHz;
}

bool isCoincidence(const BlockRow& row, size_t pattern) {
  return reachesThreshold(row.values.scores[pattern].value, row.patterns[pattern].threshold);
}

std::vector<std::string> blockCsvColumns(const std::vector<ReportPattern>& patterns,
                                         bool severalRecordings) {
  std::vector<std::string> columns;
  std::set<std::string> taken;
  const auto add = [&](const std::string& wanted) {
    std::string column = wanted;
    for (unsigned suffix = 2; !taken.insert(column).second; ++suffix) {
      column = wanted + "_" + std::to_string(suffix);
    }
    columns.push_back(std::move(column));
  };
  // The columns of their own first, so that a pattern's name never takes theirs.
  // (all of them, so that a pattern's columns are named alike in every report).
  for (const BlockColumn& column : BLOCK_COLUMNS) {
    if (!column.jsonOnly && column.cell) taken.insert(std::string(column.csvName));
  }
  for (const BlockColumn& column : BLOCK_COLUMNS) {
    if (column.jsonOnly || !hasColumn(column, severalRecordings)) continue;
    if (column.cell) {
      columns.emplace_back(column.csvName);
      continue;
    }
    for (const ReportPattern& pattern : patterns) add(std::string(column.csvName) + pattern.name);
  }
  return columns;
}

}  // namespace kelvarin::tools
