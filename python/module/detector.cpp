// kelvarin.Detector: a stream fed in chunks of any size, occurrences out as soon as
// they are final.

#include <mutex>

#include "bindings.hpp"
#include "detect/detector.hpp"

namespace kelvarin::python {

namespace {

class StreamDetector {
 public:
  StreamDetector(py::handle patterns, py::handle threshold)
      : StreamDetector(detectionOf(patterns, threshold)) {}

  py::object feed(py::handle samples, bool blockValues) {
    const SampleView view(samples);
    detect::Detections found;
    {
      py::gil_scoped_release released;
      const std::lock_guard lock(mutex_);
      if (finished_) throw std::logic_error("the stream has ended (finish); make a new Detector");
      found = detector_.feed(view.samples());
    }
    return results(found, blockValues);
  }

  py::list finish() {
    detect::Detections found;
    {
      py::gil_scoped_release released;
      const std::lock_guard lock(mutex_);
      found = detector_.finish();
      finished_ = true;
    }
    return recordsOf(found.occurrences, names_);
  }

  uint64_t blocksDone() {
    const std::lock_guard lock(mutex_);
    return detector_.blocksDone();
  }
  uint64_t samplesFed() {
    const std::lock_guard lock(mutex_);
    return detector_.samplesFed();
  }

 private:
  explicit StreamDetector(const Detection& detection)
      : detector_(detection.patterns), names_(detection.names()) {}

  py::object results(const detect::Detections& found, bool blockValues) const {
    py::list occurrences = recordsOf(found.occurrences, names_);
    if (!blockValues) return occurrences;
    return py::make_tuple(occurrences, valuesOf(found.blocks, names_.size()));
  }

  // Feeding from several threads at once takes turns.
  std::mutex mutex_;
  detect::Detector detector_;
  std::vector<std::string> names_;
  bool finished_ = false;
};

}  // namespace

void defineDetector(py::module_& module) {
  py::class_<StreamDetector>(
      module, "Detector",
      "Finds the patterns in a stream of samples (unsigned 8-bit mono at 6144 Hz) fed in\n"
      "chunks of any size: each feed returns the occurrences that the samples made final,\n"
      "one block (3 s) after the block that found them; finish returns the rest. Fed the\n"
      "samples of a recording, it gives the occurrences scan gives, in the order they\n"
      "become final. The GIL is released while it works.")
      .def(py::init<py::handle, py::handle>(), py::arg("patterns"),
           py::arg("threshold") = DEFAULT_THRESHOLD)
      .def("feed", &StreamDetector::feed, py::arg("samples"), py::kw_only(),
           py::arg("block_values") = false,
           "The next samples of the stream. Returns the occurrences they made final; with\n"
           "block_values=True also the values of the blocks they completed, one row per\n"
           "block. Samples short of a block wait for the next feed.")
      .def("finish", &StreamDetector::finish,
           "The stream has ended: returns the occurrences still open. Samples short of a\n"
           "whole block are not scored; the detector takes no more samples.")
      .def_property_readonly("blocks_done", &StreamDetector::blocksDone,
                             "Whole blocks scored so far.")
      .def_property_readonly("samples_fed", &StreamDetector::samplesFed, "Samples fed so far.");
}

}  // namespace kelvarin::python
