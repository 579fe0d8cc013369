// What kelvarin.archive shares with the other tools instead of writing it again:
// pattern names, threshold settings, text for messages, times as text, files written
// safely.

#include "base/printable_text.hpp"
#include "bindings.hpp"
#include "common/pattern_loading.hpp"
#include "common/safe_file.hpp"
#include "detect/stream_position.hpp"

namespace kelvarin::python {

namespace {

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
      [](const py::iterable& names, const py::iterable& settings) {
        uint16_t defaultThreshold = DEFAULT_THRESHOLD;
        const std::vector<uint16_t> thresholds =
            tools::patternThresholds(bytesOfAll(names), bytesOfAll(settings), defaultThreshold);
        return py::make_tuple(thresholds, defaultThreshold);
      },
      "Thresholds of the named patterns from --threshold settings (N or NAME=N), and the "
      "default.");
  module.def(
      "_printable", [](py::handle text) { return textOf(base::printableText(bytesOf(text))); },
      py::arg("text"), "Text with control bytes as \\xNN, for messages on a terminal.");
  module.def("_seconds_text", &detect::secondsText, py::arg("sample"),
             py::arg("rate") = SAMPLE_RATE,
             "A sample position (at 6144 Hz or the rate given) as seconds with three "
             "decimals, as the tools print it.");
  module.def(
      "_write_file_safely",
      [](py::handle path, const py::bytes& data, bool replace) {
        const std::filesystem::path target = pathOf(path);
        const std::string bytes = data;
        py::gil_scoped_release released;
        tools::writeFileSafely(
            target, std::span(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()),
            replace);
      },
      py::arg("path"), py::arg("data"), py::arg("replace"),
      "Writes the file whole through a synced temporary file beside it, or not at all.");
}

}  // namespace kelvarin::python
