// kelvarin.Pattern: 3 seconds of sound prepared for a comparison, from a file or from
// samples, refused as the program refuses it; and the patterns of a detection.

#include <algorithm>
#include <array>
#include <optional>

#include "bindings.hpp"
#include "common/pattern_loading.hpp"

namespace kelvarin::python {

namespace {

// Made by preparedPattern alone, whether it comes from a file, from samples or from a pickle, so
// prepared always belongs to samples and has passed acceptedPattern. The samples are kept beside
// it because Python can read them and a pickle stores them.
struct Pattern {
  std::string name;                 // bytes, see textOf
  std::optional<std::string> file;  // the path it was read from, as bytes
  std::array<uint8_t, PATTERN_SAMPLES> samples{};
  detect::PreparedPattern prepared{};
};

// The one way to a Pattern. acceptedPattern throws for a refused pattern before anything is built;
// its message gets a label such as "pattern 'door' (/sounds/door.wav)", or just the name when
// there is no file.
Pattern preparedPattern(std::string name, std::optional<std::string> file,
                        const std::array<uint8_t, PATTERN_SAMPLES>& samples) {
  const std::string what = "pattern '" + name + "'" + (file ? " (" + *file + ")" : std::string());
  std::optional<tools::PatternOrigin> origin;
  if (file) origin = tools::PatternOrigin{*file, 0};
  const detect::PreparedPattern prepared = tools::acceptedPattern(samples, what, origin);
  return Pattern{std::move(name), std::move(file), samples, prepared};
}

// The path is turned into a C++ path first, because the loading runs without the GIL and must
// touch no Python object. The name is looked at only after that, so an unreadable file is reported
// before a name of the wrong type.
Pattern fromFile(py::handle path, py::handle name) {
  const std::filesystem::path file = pathOf(path);
  std::array<uint8_t, PATTERN_SAMPLES> samples{};
  {
    py::gil_scoped_release released;
    samples = tools::loadPatternSamples(file);
  }
  std::vector<std::string> given;
  if (!name.is_none()) given.push_back(bytesOf(name));
  // One file goes in with one name or none, and one name comes back for each file, so front()
  // exists.
  const std::string chosen = tools::patternNames({file.string()}, given).front();
  return preparedPattern(chosen, file.string(), samples);
}

Pattern fromSamples(py::handle samples, py::handle name) {
  const SampleView view(samples);
  // The length must match exactly, where from_file takes the first 3 seconds of a longer sound.
  // The fixed array below also depends on it: std::copy would write past its end with more
  // samples.
  if (view.samples().size() != PATTERN_SAMPLES) {
    throw py::value_error("a pattern is 3 seconds: " + std::to_string(PATTERN_SAMPLES) +
                          " samples at 6144 Hz, not " + std::to_string(view.samples().size()));
  }
  const std::string chosen = tools::givenPatternName(bytesOf(name));
  // The pattern keeps its own copy, so later changes to the caller's array do not reach it.
  std::array<uint8_t, PATTERN_SAMPLES> copy{};
  std::copy(view.samples().begin(), view.samples().end(), copy.begin());
  return preparedPattern(chosen, std::nullopt, copy);
}

// The length is passed along, so samples of value 0 do not end the bytes early.
py::bytes samplesBytes(const Pattern& pattern) {
  return {reinterpret_cast<const char*>(pattern.samples.data()), pattern.samples.size()};
}

}  // namespace

// Returns exactly count values, in the order of the patterns. An int is repeated for each pattern
// and then takes the same range check as the items of a sequence.
std::vector<uint16_t> thresholdsOf(py::handle threshold, size_t count, uint16_t fallback) {
  if (threshold.is_none()) return std::vector<uint16_t>(count, fallback);
  std::vector<py::object> given;
  if (PyLong_Check(threshold.ptr())) {
    given.assign(count, py::reinterpret_borrow<py::object>(threshold));
  } else if (py::isinstance<py::sequence>(threshold) && !py::isinstance<py::str>(threshold)) {
    for (py::handle item : py::reinterpret_borrow<py::sequence>(threshold)) {
      given.push_back(py::reinterpret_borrow<py::object>(item));
    }
    // Two thresholds for three patterns are refused rather than filled up with the fallback.
    if (given.size() != count) {
      throw py::value_error(std::to_string(given.size()) + " thresholds were given for " +
                            std::to_string(count) + " patterns");
    }
  } else {
    throw py::type_error("threshold must be an int or a sequence of ints, one per pattern");
  }
  std::vector<uint16_t> thresholds;
  for (const py::object& item : given) {
    // The range is checked before the cast, so no value is cut to 16 bits. Items must be Python
    // ints: a NumPy integer array passes as a sequence, but its items raise TypeError.
    thresholds.push_back(
        static_cast<uint16_t>(wholeNumberOf(item, "a threshold", 0, MAX_THRESHOLD)));
  }
  return thresholds;
}

std::vector<std::string> Detection::names() const {
  std::vector<std::string> names;
  for (const detect::DetectorPattern& pattern : patterns) names.push_back(pattern.name);
  return names;
}

// Collects the patterns first, as the number of thresholds depends on how many there are. An empty
// sequence gives an empty detection and no error here.
Detection detectionOf(py::handle patterns, py::handle threshold) {
  Detection detection;
  std::vector<detect::DetectorPattern>& chosen = detection.patterns;
  auto take = [&chosen](py::handle item) {
    if (!py::isinstance<Pattern>(item)) {
      throw py::type_error(
          "patterns must be kelvarin.Pattern objects (Pattern.from_file(path)), "
          "not " +
          std::string(py::str(py::type::handle_of(item).attr("__name__"))));
    }
    const Pattern& pattern = item.cast<const Pattern&>();
    // The default threshold only holds the place until the loop at the end sets the real one.
    chosen.push_back({pattern.name, pattern.prepared.bits, DEFAULT_THRESHOLD});
  };
  if (py::isinstance<Pattern>(patterns)) {
    take(patterns);
  } else {
    // A single Pattern was handled above, so take is bound to throw here. Without the test for
    // str, an empty string would pass as an empty list of patterns.
    if (!py::isinstance<py::sequence>(patterns) || py::isinstance<py::str>(patterns)) {
      take(patterns);  // raises with the type
    }
    for (py::handle item : py::reinterpret_borrow<py::sequence>(patterns)) take(item);
  }
  const std::vector<uint16_t> thresholds =
      thresholdsOf(threshold, chosen.size(), DEFAULT_THRESHOLD);
  for (size_t p = 0; p < chosen.size(); ++p) chosen[p].threshold = thresholds[p];
  return detection;
}

void definePatterns(py::module_& module) {
  py::class_<Pattern>(module, "Pattern",
                      "3 seconds of sound (18,432 unsigned 8-bit samples at 6144 Hz), smoothed "
                      "and\nreduced to slope bits as a comparison does when it starts. Made by "
                      "from_file or\nfrom_samples, which refuse a pattern with too little "
                      "signal (PatternRefused).")
      .def_static(
          "from_file",
          [](py::handle path, py::handle name, const std::string& method) -> py::object {
            // Found through the module at the time of the call, so this file needs nothing of how
            // SoundPattern is bound. Both methods return their own type, hence the py::object.
            if (method == "spectrum") {
              return py::module_::import("kelvarin._kelvarin")
                  .attr("SoundPattern")
                  .attr("from_file")(path, name);
            }
            // An unknown method is refused before the file is opened.
            if (method != "slope") {
              throw py::value_error("method is 'slope' or 'spectrum', not '" + method + "'");
            }
            return py::cast(fromFile(path, name));
          },
          py::arg("path"), py::arg("name") = py::none(), py::arg("method") = "slope",
          "The pattern in a file: the program's own pattern or check file byte for byte,\n"
          "any other sound file converted as the scanner converts it (mono, 6144 Hz,\n"
          "unsigned 8-bit) and its first 3 seconds taken. Named after the file (its "
          "stem)\nunless `name` is given. Raises PatternRefused (shorter than 3 seconds "
          "or too\nlittle signal, its `reason` says which) or AudioFileError (not sound). "
          "method='spectrum'\ngives a SoundPattern of the whole sound instead.")
      .def_static("from_samples", &fromSamples, py::arg("samples"), py::arg("name") = "pattern",
                  "The pattern of exactly 18,432 samples (numpy.uint8, bytes ...). Raises\n"
                  "PatternRefused when they carry too little signal.")
      .def_property_readonly(
          "name", [](const Pattern& pattern) { return textOf(pattern.name); },
          "Its name in reports.")
      .def_property_readonly(
          "file",
          [](const Pattern& pattern) -> py::object {
            if (!pattern.file) return py::none();
            return textOf(*pattern.file);
          },
          "The file it was read from, or None.")
      .def_property_readonly(
          "rises", [](const Pattern& pattern) { return pattern.prepared.rises(); },
          "How many of its smoothed samples rise (RISES_NEEDED are needed).")
      .def_property_readonly(
          "samples",
          [](const Pattern& pattern) {
            // The vector is a fresh copy that the array then owns, so writing to the array leaves
            // the pattern as it was.
            return arrayOf(std::vector<uint8_t>(pattern.samples.begin(), pattern.samples.end()));
          },
          "Its 18,432 samples, a copy.")
      .def("__repr__",
           [](const Pattern& pattern) {
             // The !r puts the name in quotes and escapes what cannot be printed, such as the
             // surrogate escapes textOf makes of bytes that are not UTF-8.
             return py::str("Pattern({!r}, rises={})")
                 .format(textOf(pattern.name), pattern.prepared.rises());
           })
      .def(py::pickle(
          [](const Pattern& pattern) {
            // The state is name, file and samples. The prepared form is left out, as loading
            // computes it again from the samples.
            return py::make_tuple(textOf(pattern.name),
                                  pattern.file ? py::object(textOf(*pattern.file)) : py::none(),
                                  samplesBytes(pattern));
          },
          [](const py::tuple& state) {
            const std::string samples = state[2].cast<std::string>();
            std::array<uint8_t, PATTERN_SAMPLES> copy{};
            // Checked before the copy, which would otherwise overrun the fixed array or leave its
            // end at zero.
            if (samples.size() != copy.size()) throw py::value_error("not a pickled Pattern");
            std::copy(samples.begin(), samples.end(), copy.begin());
            std::optional<std::string> file;
            if (!state[1].is_none()) file = bytesOf(state[1]);
            // Goes through the same acceptance as a new pattern, so loading can raise
            // PatternRefused. The file is kept as a name only and is not read again.
            return preparedPattern(bytesOf(state[0]), file, copy);
          }));
}

}  // namespace kelvarin::python
