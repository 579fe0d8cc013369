#include "common/report_rows.hpp"

#include <stdexcept>

#include "base/printable_text.hpp"
#include "common/json_text.hpp"
#include "common/output_text.hpp"
#include "detect/stream_position.hpp"

namespace kelvarin::tools {

namespace {

// A row's values under their names: one value, or (blocks) one for each pattern.
struct Field {
  std::string_view name;
  std::vector<Cell> cells;
  bool perPattern = false;
};

std::string csvText(const Cell& cell) {
  struct {
    std::string operator()(int64_t number) const { return std::to_string(number); }
    std::string operator()(bool flag) const { return flag ? "true" : "false"; }
    std::string operator()(Seconds at) const { return detect::secondsText(at.sample, at.rateHz); }
    std::string operator()(const std::string& text) const {
      return csvField(base::printableText(text));
    }
  } text;
  return std::visit(text, cell);
}

Json jsonValue(const Cell& cell) {
  struct {
    Json operator()(int64_t number) const { return number; }
    Json operator()(bool flag) const { return flag; }
    Json operator()(Seconds at) const { return detect::secondsValue(at.sample, at.rateHz); }
    Json operator()(const std::string& text) const { return jsonText(text); }
  } value;
  return std::visit(value, cell);
}

std::string csvLine(const std::vector<std::string>& cells) {
  std::string line;
  for (const std::string& cell : cells) line += (line.empty() ? "" : ",") + cell;
  return line + "\n";
}

std::string lineOf(OutputFormat format, const std::vector<Field>& fields) {
  switch (format) {
    case OutputFormat::Csv: {
      std::vector<std::string> cells;
      for (const Field& field : fields) {
        for (const Cell& cell : field.cells) cells.push_back(csvText(cell));
      }
      return csvLine(cells);
    }
    case OutputFormat::JsonLines: {
      Json record = Json::object();
      for (const Field& field : fields) {
        Json& member = record[std::string(field.name)];
        if (!field.perPattern) {
          member = jsonValue(field.cells.front());
          continue;
        }
        member = Json::array();
        for (const Cell& cell : field.cells) member.push_back(jsonValue(cell));
      }
      return jsonLine(record) + "\n";
    }
    case OutputFormat::Text:
      break;
  }
  throw std::logic_error("the text report is kelvarin-scan's own");
}

std::string headerOf(OutputFormat format, const std::vector<std::string>& columns) {
  if (format != OutputFormat::Csv) return {};
  std::vector<std::string> cells;
  for (const std::string& column : columns) cells.push_back(csvField(column));
  return csvLine(cells);
}

}  // namespace

std::vector<std::string> occurrenceColumnNames(bool severalRecordings) {
  std::vector<std::string> names;
  for (const OccurrenceColumn& column : OCCURRENCE_COLUMNS) {
    if (hasColumn(column, severalRecordings)) names.emplace_back(column.name);
  }
  return names;
}

OccurrenceRows::OccurrenceRows(OutputFormat format, bool severalRecordings)
    : format_(format), severalRecordings_(severalRecordings) {}

std::string OccurrenceRows::header() const {
  return headerOf(format_, occurrenceColumnNames(severalRecordings_));
}

std::string OccurrenceRows::line(const OccurrenceRow& row) const {
  std::vector<Field> fields;
  for (const OccurrenceColumn& column : OCCURRENCE_COLUMNS) {
    if (hasColumn(column, severalRecordings_)) fields.push_back({column.name, {column.cell(row)}});
  }
  return lineOf(format_, fields);
}

BlockRows::BlockRows(OutputFormat format, std::vector<ReportPattern> patterns,
                     uint32_t recordingRateHz, bool severalRecordings, std::string file,
                     uint32_t positionRateHz, bool madeUpHistory)
    : format_(format),
      patterns_(std::move(patterns)),
      recordingRateHz_(recordingRateHz),
      severalRecordings_(severalRecordings),
      file_(std::move(file)),
      positionRateHz_(positionRateHz),
      madeUpHistory_(madeUpHistory) {}

std::string BlockRows::header() const {
  return headerOf(format_, blockCsvColumns(patterns_, severalRecordings_));
}

std::string BlockRows::line(const detect::BlockValues& values) const {
  const BlockRow row{values, patterns_, recordingRateHz_, file_, positionRateHz_, madeUpHistory_};
  std::vector<Field> fields;
  for (const BlockColumn& column : BLOCK_COLUMNS) {
    if (column.jsonOnly && format_ != OutputFormat::JsonLines) continue;
    if (!hasColumn(column, severalRecordings_)) continue;
    Field field{column.jsonName, {}, column.cell == nullptr};
    if (column.cell) {
      field.cells.push_back(column.cell(row));
    } else {
      for (size_t p = 0; p < patterns_.size(); ++p)
        field.cells.push_back(column.patternCell(row, p));
    }
    fields.push_back(std::move(field));
  }
  return lineOf(format_, fields);
}

}  // namespace kelvarin::tools
