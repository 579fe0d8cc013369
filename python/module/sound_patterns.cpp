// The spectrum method for Python: kelvarin.SoundPattern (a whole sound at its own rate,
// 0.1 to 10 s once its quiet ends are cut), and the scans and streams of such patterns
// that kelvarin.scan and kelvarin.Detector run when given them.

#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>

#include <optional>
#include <string>
#include <vector>

#include "bindings.hpp"
#include "common/pattern_loading.hpp"
#include "common/spectrum_scan.hpp"
#include "detect/spectrum/detector.hpp"

namespace kelvarin::python {

namespace {

namespace spectrum = detect::spectrum;

// Makes SoundPatterns from files or samples and runs the spectrum method with them. A pattern is
// prepared once, when it is made, and soundPatternsOf later copies it into a detection with its
// threshold. scan first asks isSoundPatterns which method applies, then calls soundPatternsOf and
// scanBySpectrum in that order. Slow work runs with the GIL released on C++ copies, so Python
// arguments are converted before it.
std::vector<float> floatsOf(py::handle samples) {
  // forcecast lets integers or doubles through as floats, without scaling them. ensure gives an
  // empty array instead of throwing when it cannot convert, hence the test below. c_style makes
  // the samples contiguous, which the copy by pointers relies on.
  const auto array = py::array_t<float, py::array::c_style | py::array::forcecast>::ensure(samples);
  if (!array || array.ndim() != 1) {
    throw py::type_error("samples must be a one-dimensional array of numbers (numpy.float32)");
  }
  // A copy, so that the samples can be used without the GIL and whatever Python does to the array
  // meanwhile.
  return {array.data(), array.data() + array.size()};
}

// Sets the file but leaves samples and rate alone; a file that is set is how pickling knows to
// read the sound again.
SoundPattern soundFromFile(py::handle path, py::handle name) {
  const std::filesystem::path file = pathOf(path);
  // Stays empty when no name is given, which leaves the name to patternNames and the path.
  std::vector<std::string> given;
  if (!name.is_none()) given.push_back(bytesOf(name));
  SoundPattern pattern;
  pattern.name = tools::patternNames({file.string()}, given).front();
  pattern.file = file.string();
  py::gil_scoped_release released;
  pattern.sound = tools::loadSpectrumSound(file);
  return pattern;
}

// Sets samples and rate but no file, the reverse of soundFromFile. The cheap checks on name and
// rate come before the samples are converted and prepared.
SoundPattern soundFromSamples(py::handle samples, uint32_t rate, py::handle name) {
  SoundPattern pattern;
  pattern.name = bytesOf(name);
  if (pattern.name.empty()) throw py::value_error("a pattern's name must not be empty");
  if (rate == 0) throw py::value_error("the rate must be 1 Hz or more");
  const std::vector<float> mono = floatsOf(samples);
  // The release sits inside the try, so the GIL is held again by the time the handler runs. The
  // handler adds the pattern's name to the reason, which the preparation does not know.
  try {
    py::gil_scoped_release released;
    pattern.sound = spectrum::preparePatternSound(mono, 1, rate);
  } catch (const spectrum::PatternRefused& refused) {
    throw py::value_error("pattern '" + pattern.name + "' " + refused.what());
  }
  // The samples are kept as given, not as trimmed, so that unpickling can prepare them again in
  // the same way.
  pattern.samples = mono;
  pattern.rate = rate;
  return pattern;
}

}  // namespace

// Looks only at the first item of a sequence; soundPatternsOf refuses a mixed one. A str is ruled
// out because it is a sequence too. An empty sequence gives false, so it goes the way of ordinary
// patterns.
bool isSoundPatterns(py::handle patterns) {
  if (py::isinstance<SoundPattern>(patterns)) return true;
  if (!py::isinstance<py::sequence>(patterns) || py::isinstance<py::str>(patterns)) return false;
  const auto items = py::reinterpret_borrow<py::sequence>(patterns);
  // The size is tested first, as an empty sequence has no item 0.
  return items.size() > 0 && py::isinstance<SoundPattern>(items[0]);
}

// Call it only after isSoundPatterns said yes: what is not a single SoundPattern is taken to be a
// sequence without another check. The result keeps the order given, which numbers the patterns in
// the records.
std::vector<spectrum::Pattern> soundPatternsOf(py::handle patterns, py::handle threshold) {
  std::vector<spectrum::Pattern> chosen;
  const auto take = [&chosen](py::handle item) {
    if (!py::isinstance<SoundPattern>(item)) {
      throw py::type_error(
          "patterns of one detection are all kelvarin.SoundPattern or all "
          "kelvarin.Pattern objects");
    }
    const SoundPattern& pattern = item.cast<const SoundPattern&>();
    // The threshold here only fills the place. The real ones are set below, once the number of
    // patterns is known to check them against.
    chosen.push_back({pattern.name, pattern.sound, spectrum::DEFAULT_THRESHOLD});
  };
  if (py::isinstance<SoundPattern>(patterns)) {
    take(patterns);
  } else {
    for (py::handle item : py::reinterpret_borrow<py::sequence>(patterns)) take(item);
  }
  const std::vector<uint16_t> thresholds =
      thresholdsOf(threshold, chosen.size(), spectrum::DEFAULT_THRESHOLD);
  for (size_t p = 0; p < chosen.size(); ++p) chosen[p].threshold = thresholds[p];
  return chosen;
}

// Sets positionRate on both ways through, to the file's own rate or to the rate given, since the
// occurrences are counted in the recording's own samples. The caller must pass it on to the
// records.
detect::ScanResult scanBySpectrum(py::handle recording,
                                  const std::vector<spectrum::Pattern>& patterns,
                                  std::optional<uint32_t> rate, bool keepBlocks,
                                  uint32_t& positionRate) {
  tools::ResultCollector collector(keepBlocks);
  if (isPath(recording)) {
    const std::filesystem::path file = pathOf(recording);
    // Kept outside the scope so that the warning can be given after the GIL is back.
    std::optional<std::string> endedShort;
    {
      py::gil_scoped_release released;
      SoundInput input = soundInputOf(file);
      positionRate = input.rateHz();
      tools::scanSoundBySpectrum(input, patterns, collector);
      endedShort = input.endedShort();
    }
    warnIfEndedShort(endedShort);
    return std::move(collector.result);
  }
  // Bare samples do not say how fast they were taken, whereas a file does.
  if (!rate) throw py::value_error("samples of a SoundPattern scan need their rate (rate=...)");
  const std::vector<float> samples = floatsOf(recording);
  positionRate = *rate;
  py::gil_scoped_release released;
  spectrum::Detector detector(patterns, *rate);
  // Used for both calls below, so that what feed finds and what finish finds reach the collector
  // in the same form and order.
  const auto keep = [&](const spectrum::Detections& found) {
    for (const detect::BlockValues& values : found.blocks) collector.block(values);
    for (const spectrum::Occurrence& o : found.occurrences)
      collector.occurrence(tools::asOccurrence(o));
  };
  keep(detector.feed(samples));
  // feed returns what is settled so far and finish the rest, so leaving it out could lose sounds
  // near the end of the recording. It must come last.
  keep(detector.finish());
  return std::move(collector.result);
}

void defineSoundPatterns(py::module_& module) {
  // No constructor is bound: patterns come from the two static methods or from unpickling, which
  // calls the same functions, so a SoundPattern in Python has been through preparation.
  py::class_<SoundPattern>(
      module, "SoundPattern",
      "A pattern of the spectrum method: a whole sound at its own rate and channels, its\n"
      "quiet start and end cut away, 0.1 to 10 s. Made by from_file (or\n"
      "Pattern.from_file(path, method='spectrum')) or from_samples; a sound that cannot\n"
      "work (silent, clipped throughout, too short or too long) is refused with the reason.")
      .def_static("from_file", &soundFromFile, py::arg("path"), py::arg("name") = py::none(),
                  "The sound in any sound file, or the program's own pattern file.")
      .def_static("from_samples", &soundFromSamples, py::arg("samples"), py::arg("rate"),
                  py::arg("name") = "pattern",
                  "The sound of mono samples (floats, -1..1) at `rate`.")
      .def_property_readonly("name", [](const SoundPattern& p) { return textOf(p.name); })
      .def_property_readonly("file",
                             [](const SoundPattern& p) -> py::object {
                               // A pattern made from samples has no file, and Python sees None.
                               if (!p.file) return py::none();
                               return textOf(*p.file);
                             })
      .def_property_readonly(
          "seconds", [](const SoundPattern& p) { return p.sound->seconds(); },
          "Its length once its quiet ends are cut away.")
      .def_property_readonly(
          "background_score", [](const SoundPattern& p) { return p.sound->backgroundScore; },
          "The score it reaches on sound that holds none of it; values count "
          "from there.")
      .def_property_readonly(
          "waveform",
          [](const SoundPattern& p) {
            const std::vector<float>& waveform = p.sound->waveform;
            // Given no owner, pybind11 copies the data, so the array outlives the pattern and
            // writing to it does not change the pattern.
            return py::array_t<float>(static_cast<py::ssize_t>(waveform.size()), waveform.data());
          },
          "The sound as the method compares it: trimmed, mono, at 16 kHz.")
      .def("__repr__",
           [](const SoundPattern& p) {
             return py::str("SoundPattern({!r}, seconds={:.3f})")
                 .format(textOf(p.name), p.sound->seconds());
           })
      .def(py::pickle(
          [](const SoundPattern& p) {
            // A file is read again where it is unpickled (the archive's workers see the
            // same files); samples travel with the pattern.
            return py::make_tuple(
                textOf(p.name), p.file ? py::object(textOf(*p.file)) : py::none(),
                py::array_t<float>(static_cast<py::ssize_t>(p.samples.size()), p.samples.data()),
                p.rate);
          },
          [](const py::tuple& state) {
            // The stored name is passed along, so a name chosen by the user survives instead of
            // being taken from the path again. Loading fails if the file is no longer there.
            if (!state[1].is_none()) return soundFromFile(state[1], state[0]);
            // Goes through the full checks and preparation again, from the samples as they were
            // first given.
            return soundFromSamples(state[2], state[3].cast<uint32_t>(), state[0]);
          }));
  module.attr("SPECTRUM_DEFAULT_THRESHOLD") = spectrum::DEFAULT_THRESHOLD;
}

}  // namespace kelvarin::python
