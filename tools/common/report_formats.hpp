#pragma once

// The reports' formats and their columns, stated once: kelvarin-scan writes its
// reports from these tables, kelvarin-archive its results (through the Python
// module), and the tests hold the manual pages, the completions and the README
// against them. A new format or column is an entry here (README: "How to extend").

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "base/constants.hpp"
#include "base/threshold.hpp"
#include "detect/block_scorer.hpp"
#include "detect/occurrences.hpp"
#include "detect/stream_position.hpp"

namespace kelvarin::tools {

enum class OutputFormat { Text, Csv, JsonLines };

struct OutputFormatEntry {
  OutputFormat format;
  std::string_view word;     // the value of --format
  std::string_view meaning;  // for --help
  bool forPrograms;          // one record per line, which kelvarin-archive writes too
};

inline constexpr std::array OUTPUT_FORMATS{
    OutputFormatEntry{OutputFormat::Text, "text", "a table for people", false},
    OutputFormatEntry{OutputFormat::Csv, "csv", "comma-separated values, column names first", true},
    OutputFormatEntry{OutputFormat::JsonLines, "jsonl",
                      "one JSON record per line, after a metadata record", true},
};

enum class ReportKind { Occurrences, Blocks };

struct ReportKindEntry {
  ReportKind kind;
  std::string_view word;  // the value of --report
  std::string_view meaning;
};

inline constexpr std::array REPORT_KINDS{
    ReportKindEntry{ReportKind::Occurrences, "occurrences", "one row per sound found"},
    ReportKindEntry{ReportKind::Blocks, "blocks",
                    "one row per 3-second block with every pattern's value"},
};

std::string_view wordOf(OutputFormat format);
std::string_view wordOf(ReportKind kind);

// The words and values of a table, for an option (command_line::choiceOf); formats
// for people left out with `forProgramsOnly`.
std::vector<std::pair<std::string, OutputFormat>> outputFormatChoices(bool forProgramsOnly = false);
std::vector<std::pair<std::string, ReportKind>> reportKindChoices();

// A pattern as the reports name it.
struct ReportPattern {
  std::string name;  // printable already (pattern_loading makes names so)
  std::string file;
  uint16_t threshold = DEFAULT_THRESHOLD;
};

// A stream position, at 6144 Hz (the slope method's) or at the recording's own rate
// (the spectrum method's), written as seconds to the millisecond.
struct Seconds {
  int64_t sample = 0;
  uint32_t rateHz = SAMPLE_RATE;
};

// One value of a row, as each format writes it.
using Cell = std::variant<int64_t, bool, Seconds, std::string>;

// The sample of a recording at `rateHz` where a position at `fromRateHz` lies (to the
// nearest, a half rounded up): the start as the recording's own sample index.
int64_t sampleAtRate(int64_t sample, uint32_t rateHz, uint32_t fromRateHz = SAMPLE_RATE);

// Where a block of 3 s starts, at the rate of the positions.
int64_t blockStartAt(uint64_t block, uint32_t positionRateHz);

// What an occurrence row is made of.
struct OccurrenceRow {
  const detect::Occurrence& occurrence;
  std::string_view name;
  uint32_t recordingRateHz = 0;
  std::string_view file = {};             // the recording, in reports of several
  uint32_t positionRateHz = SAMPLE_RATE;  // of the occurrence's positions
};

struct OccurrenceColumn {
  std::string_view name;  // the CSV column and the JSON member
  std::string_view meaning;
  bool severalRecordingsOnly;  // the recording's file, where one report covers several
  Cell (*cell)(const OccurrenceRow&);
};

// New columns join at the end, so that a reader that counts columns keeps working.
inline constexpr std::array OCCURRENCE_COLUMNS{
    OccurrenceColumn{"file", "the recording it was found in", true,
                     [](const OccurrenceRow& r) -> Cell { return std::string(r.file); }},
    OccurrenceColumn{"pattern", "the pattern's number, from 1", false,
                     [](const OccurrenceRow& r) -> Cell {
                       return static_cast<int64_t>(r.occurrence.pattern + 1);
                     }},
    OccurrenceColumn{"name", "the pattern's name", false,
                     [](const OccurrenceRow& r) -> Cell { return std::string(r.name); }},
    OccurrenceColumn{"start_seconds", "where the sound starts", false,
                     [](const OccurrenceRow& r) -> Cell {
                       return Seconds{r.occurrence.startSample, r.positionRateHz};
                     }},
    OccurrenceColumn{"end_seconds", "where it ends: 3 s later, or the pattern's length", false,
                     [](const OccurrenceRow& r) -> Cell {
                       return Seconds{r.occurrence.endSample(), r.positionRateHz};
                     }},
    OccurrenceColumn{
        "value", "its similarity value", false,
        [](const OccurrenceRow& r) -> Cell { return static_cast<int64_t>(r.occurrence.value); }},
    OccurrenceColumn{
        "block", "the block that found it", false,
        [](const OccurrenceRow& r) -> Cell { return static_cast<int64_t>(r.occurrence.block); }},
    OccurrenceColumn{
        "start_sample", "the start as a sample of the recording, at its own rate", false,
        [](const OccurrenceRow& r) -> Cell {
          return sampleAtRate(r.occurrence.startSample, r.recordingRateHz, r.positionRateHz);
        }},
};

// What a block row is made of.
struct BlockRow {
  const detect::BlockValues& values;
  const std::vector<ReportPattern>& patterns;
  uint32_t recordingRateHz = 0;
  std::string_view file = {};             // the recording, in reports of several
  uint32_t positionRateHz = SAMPLE_RATE;  // of the values' positions
  // Block 0 compared with a fresh program's made-up history (the slope method's).
  bool madeUpHistory = true;
};

// A block column is one value, or one per pattern: in CSV a column for each,
// named prefix + the pattern's name; in JSON one member that holds an array.
struct BlockColumn {
  std::string_view csvName;  // for a column per pattern, the prefix of the pattern's name
  std::string_view jsonName;
  bool jsonOnly;
  std::string_view meaning;
  Cell (*cell)(const BlockRow&);                       // one value; or
  Cell (*patternCell)(const BlockRow&, size_t index);  // one per pattern
  bool severalRecordingsOnly = false;  // the recording's file, where one report covers several
};

bool isCoincidence(const BlockRow& row, size_t pattern);

// New columns join at the end, as the occurrences' do.
inline constexpr std::array BLOCK_COLUMNS{
    BlockColumn{"file", "file", false, "the recording the block is of",
                [](const BlockRow& r) -> Cell { return std::string(r.file); }, nullptr, true},
    BlockColumn{"block", "block", false, "the block's number, from 0",
                [](const BlockRow& r) -> Cell { return static_cast<int64_t>(r.values.block); },
                nullptr},
    BlockColumn{"start_seconds", "start_seconds", false, "where the block starts",
                [](const BlockRow& r) -> Cell {
                  return Seconds{blockStartAt(r.values.block, r.positionRateHz), r.positionRateHz};
                },
                nullptr},
    BlockColumn{"", "values", false, "each pattern's value, a column named after the pattern",
                nullptr,
                [](const BlockRow& r, size_t p) -> Cell {
                  return static_cast<int64_t>(r.values.scores[p].value);
                }},
    BlockColumn{"coincidence_", "coincidences", false,
                "whether the value is at or above its threshold", nullptr,
                [](const BlockRow& r, size_t p) -> Cell { return isCoincidence(r, p); }},
    BlockColumn{"best_offset_seconds_", "best_offset_seconds", false,
                "where the best-agreeing 3 s of the block start", nullptr,
                [](const BlockRow& r, size_t p) -> Cell {
                  return Seconds{r.values.scores[p].startSample, r.positionRateHz};
                }},
    BlockColumn{"", "names", true, "the patterns' names (CSV has them as column names)", nullptr,
                [](const BlockRow& r, size_t p) -> Cell { return r.patterns[p].name; }},
    BlockColumn{"start_sample", "start_sample", false,
                "the block's start as a sample of the recording, at its own rate",
                [](const BlockRow& r) -> Cell {
                  return sampleAtRate(blockStartAt(r.values.block, r.positionRateHz),
                                      r.recordingRateHz, r.positionRateHz);
                },
                nullptr},
    BlockColumn{"before_start", "before_start", false,
                "whether the values lean on samples before the recording's start (block 0's "
                "do: the made-up history of a freshly started program)",
                [](const BlockRow& r) -> Cell {
                  return r.madeUpHistory && detect::valuesLeanOnHistory(r.values.block);
                },
                nullptr},
};

// The CSV column names of a block report, of one recording or of several: the names
// of the patterns' columns are made unique (a name that is already a column's gets _2,
// _3, ...).
std::vector<std::string> blockCsvColumns(const std::vector<ReportPattern>& patterns,
                                         bool severalRecordings = false);

// Whether a report of one recording (or, `severalRecordings`, of several) has the
// column.
template <typename Column>
constexpr bool hasColumn(const Column& column, bool severalRecordings) {
  return severalRecordings || !column.severalRecordingsOnly;
}

}  // namespace kelvarin::tools
