// kelvarin._kelvarin: the detection library for Python. The package kelvarin
// re-exports it; kelvarin.archive builds on it.

#include "bindings.hpp"
#include "build_info/build_info.hpp"
#include "common/scan_pipeline.hpp"
#include "detect/detector.hpp"
#include "detect/stream_position.hpp"

// Runs when the module is first imported and fills it piece by piece. Pattern.from_file looks up
// SoundPattern when it is called, not when it is defined, so definePatterns can come before
// defineSoundPatterns.
PYBIND11_MODULE(_kelvarin, module) {
  using namespace kelvarin;
  module.doc() =
      "Finds recorded sounds (patterns) in audio with the values a live comparison of\n"
      "the Kelvarin program would show: every 3-second block (18,432 unsigned 8-bit\n"
      "samples at 6144 Hz) is compared with each pattern at every offset, and each sound\n"
      "found is reported once, with the sample where it starts and its value.";
  // The version of every Kelvarin executable, and what their --version prints.
  module.attr("__version__") = std::string(build_info::projectVersion());
  module.def("version_text", &build_info::versionText, pybind11::arg("program"),
             "What --version prints for `program`: its name, the version, the git description "
             "of the sources when built from a clone, and the licence.");
  // The constants become plain Python ints: assigning to them in Python changes nothing in the
  // library.
  module.attr("SAMPLE_RATE") = SAMPLE_RATE;
  module.attr("BLOCK_SAMPLES") = detect::BLOCK_SAMPLES;
  module.attr("DEFAULT_THRESHOLD") = DEFAULT_THRESHOLD;
  module.attr("MAX_THRESHOLD") = MAX_THRESHOLD;
  module.attr("RISES_NEEDED") = detect::RISES_NEEDED;
  module.attr("MAX_PATTERNS") = detect::MAX_PATTERNS;
  module.attr("SEGMENT_BLOCKS") = tools::SEGMENT_BLOCKS;
  // pybind11 asks the translator registered last first, so this one comes before the built-in
  // ones. What it does not catch goes on to them, such as the std::logic_error of a finished
  // Detector, which becomes a RuntimeError.
  python::defineErrors(module);
  python::definePatterns(module);
  python::defineSoundPatterns(module);
  python::defineScans(module);
  python::defineDetector(module);
  python::defineToolHelpers(module);
  python::defineSoundFiles(module);
}
