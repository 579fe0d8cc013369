// What kelvarin.archive shares with the other tools instead of writing it again:
// pattern names, threshold settings, text for messages, times as text, the results'
// formats and rows, files written safely.

#include "base/printable_text.hpp"
#include "bindings.hpp"
#include "common/pattern_loading.hpp"
#include "common/report_rows.hpp"
#include "common/safe_file.hpp"
#include "detect/stream_position.hpp"

namespace kelvarin::python {

namespace {

// Walks the iterable once, so a generator is used up by the call. A bare string is an iterable too
// and would give one entry per character, so callers pass a list even for a single text.
std::vector<std::string> bytesOfAll(const py::iterable& texts) {
  std::vector<std::string> all;
  for (py::handle text : texts) all.push_back(bytesOf(text));
  return all;
}

py::list textsOf(const std::vector<std::string>& all) {
  py::list texts;
  for (const std::string& text : all) texts.append(textOf(text));
  return texts;
}

// Searches the same list that _output_formats(True) returns, so each word from there is accepted
// here. Any other word becomes a ValueError, with its control bytes escaped because the message
// may end up on a terminal.
tools::OutputFormat formatNamed(const std::string& word) {
  for (const auto& [known, format] : tools::outputFormatChoices(true)) {
    if (known == word) return format;
  }
  throw py::value_error("no results format is called '" + base::printableText(word) + "'");
}

// kelvarin-scan's occurrence rows with the recording's file first: rows of (file,
// pattern from 1, name, start, value, block, the file's sample rate), the start at
// 6144 Hz; or with two fields more, the rate of the start and the sound's length at it
// (the spectrum method's, at the file's own rate).
std::string occurrenceTable(const std::string& formatWord, const py::iterable& rows, bool header) {
  // The format is resolved before any row is read, so an unknown word raises even when there are
  // no rows.
  const tools::OccurrenceRows table(formatNamed(formatWord), true);
  std::string text = header ? table.header() : std::string();
  for (py::handle item : rows) {
    // The cast also converts other sequences, such as a list, to a tuple.
    const auto row = item.cast<py::tuple>();
    // The two extra fields come as a pair; 8 fields would give a rate without a length.
    if (row.size() != 7 && row.size() != 9) throw py::value_error("a results row has 7 or 9 fields");
    // Read as a signed number so that 0 and negatives can be refused before the subtraction below:
    // pattern 1 becomes index 0, while 0 would wrap to the largest size_t.
    const auto pattern = row[1].cast<long long>();
    if (pattern < 1) throw py::value_error("pattern numbers start at 1");
    detect::Occurrence occurrence{static_cast<size_t>(pattern - 1), row[3].cast<int64_t>(),
                                  row[4].cast<uint16_t>(), row[5].cast<uint64_t>(), 0};
    uint32_t positionRate = SAMPLE_RATE;
    // Field 7 is the rate that the start and length are counted at, while field 6 stays the file's
    // own rate. Without the pair, starts count at SAMPLE_RATE: 18,432 is then 3 seconds in.
    if (row.size() == 9) {
      positionRate = row[7].cast<uint32_t>();
      occurrence.lengthSamples = row[8].cast<int64_t>();
    }
    const std::string file = bytesOf(row[0]);
    const std::string name = bytesOf(row[2]);
    // Rows are gathered in memory, so a bad row anywhere raises and the caller gets no partial
    // table.
    text += table.line({occurrence, name, row[6].cast<uint32_t>(), file, positionRate});
  }
  return text;
}

}  // namespace

void defineToolHelpers(py::module_& module) {
  module.def(
      "_pattern_names",
      [](const py::iterable& files, const py::iterable& given) {
        return textsOf(tools::patternNames(bytesOfAll(files), bytesOfAll(given)));
      },
      "One name per pattern file, as the tools choose them (--name, else the stem).");
  module.def(
      "_pattern_thresholds",
      [](const py::iterable& names, const py::iterable& settings, uint16_t fallback) {
        uint16_t defaultThreshold = fallback;
        // defaultThreshold goes in holding the fallback and is read back only after this call, so
        // the tuple carries the value as the call left it.
        const std::vector<uint16_t> thresholds =
            tools::patternThresholds(bytesOfAll(names), bytesOfAll(settings), defaultThreshold);
        return py::make_tuple(thresholds, defaultThreshold);
      },
      py::arg("names"), py::arg("settings"), py::arg("default") = DEFAULT_THRESHOLD,
      "Thresholds of the named patterns from --threshold settings (N or NAME=N), and the "
      "default.");
  module.def(
      "_printable", [](py::handle text) { return textOf(base::printableText(bytesOf(text))); },
      py::arg("text"), "Text with control bytes as \\xNN, for messages on a terminal.");
  module.def(
      "_output_formats",
      [](bool forProgramsOnly) {
        std::vector<std::string> words;
        // Only the words go to Python; formatNamed turns a word back into its format when a table
        // is written.
        for (const auto& [word, format] : tools::outputFormatChoices(forProgramsOnly)) {
          words.push_back(word);
        }
        return words;
      },
      py::arg("for_programs_only"), "The words of the reports' formats, as the tools take them.");
  module.def("_occurrence_columns", &tools::occurrenceColumnNames, py::arg("several_recordings"),
             "The columns of kelvarin-scan's occurrence rows (the file first for several).");
  module.def(
      "_occurrence_table",
      [](const std::string& format, const py::iterable& rows, bool header) {
        return textOf(occurrenceTable(format, rows, header));
      },
      py::arg("format"), py::arg("rows"), py::arg("header"),
      "Occurrence rows as kelvarin-scan writes them, the recording's file first: CSV (with\n"
      "the column names first when `header`) or JSON lines. Rows are tuples (file, pattern\n"
      "from 1, name, start at 6144 Hz, value, block, the file's sample rate), or with the\n"
      "start's rate and the sound's length at it after them (the spectrum method's).");
  module.def("_seconds_text", &detect::secondsText, py::arg("sample"),
             py::arg("rate") = SAMPLE_RATE,
             "A sample position (at 6144 Hz or the rate given) as seconds with three "
             "decimals, as the tools print it.");
  module.def(
      "_write_file_safely",
      [](py::handle path, const py::bytes& data, bool replace) {
        // The path and the data are turned into C++ objects of their own while the interpreter
        // lock is still held, since both conversions read Python objects.
        const std::filesystem::path target = pathOf(path);
        const std::string bytes = data;
        // Other Python threads can run during the slow write and sync. From here to the end of the
        // scope only target, bytes and replace may be used, no Python object. If the write throws,
        // unwinding takes the lock again before the exception is translated for Python.
        py::gil_scoped_release released;
        tools::writeFileSafely(
            target, std::span(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()),
            replace);
      },
      py::arg("path"), py::arg("data"), py::arg("replace"),
      "Writes the file whole through a synced temporary file beside it, or not at all.");
}

}  // namespace kelvarin::python
