// kelvarin.Detector: a stream fed in chunks of any size, occurrences out as soon as
// they are final.

#include <mutex>

#include "bindings.hpp"
#include "common/spectrum_scan.hpp"
#include "detect/detector.hpp"
#include "detect/spectrum/detector.hpp"

namespace kelvarin::python {

namespace {

// One of the two methods' detectors, as the patterns say.
class StreamDetector {
 public:
  // Fills exactly one of slope_ and spectrum_; the other methods then ask spectrum_ which of the
  // two is in use. A refused argument throws here, so no half-made detector reaches Python.
  StreamDetector(py::handle patterns, py::handle threshold, std::optional<uint32_t> rate) {
    if (isSoundPatterns(patterns)) {
      if (!rate)
        throw py::value_error("a Detector of SoundPatterns needs the stream's rate (rate=...)");
      std::vector<detect::spectrum::Pattern> chosen = soundPatternsOf(patterns, threshold);
      // The names are copied before chosen is moved into the detector. Their order is the
      // patterns' order, which the records and the value columns rely on.
      for (const auto& pattern : chosen) names_.push_back(pattern.name);
      spectrum_.emplace(std::move(chosen), *rate);
      rate_ = *rate;
      return;
    }
    if (rate && *rate != SAMPLE_RATE) {
      throw py::value_error(
          "a Detector of Patterns takes samples at 6144 Hz (rate is for SoundPatterns)");
    }
    const Detection detection = detectionOf(patterns, threshold);
    names_ = detection.names();
    slope_.emplace(detection.patterns);
  }

  // Arguments are converted with the GIL held, the detector works without it, and the Python
  // results are built once it is held again. The lock is declared after the release, so it is
  // dropped before the GIL is taken back: no thread waits for the GIL while it holds mutex_.
  py::object feed(py::handle samples, bool blockValues) {
    detect::Detections found;
    if (spectrum_) {
      // Other number types are converted to float without scaling, so an integer sample 1000
      // becomes 1000.0. The array is contiguous, as the span needs, and outlives the work below.
      const auto array =
          py::array_t<float, py::array::c_style | py::array::forcecast>::ensure(samples);
      if (!array || array.ndim() != 1)
        throw py::type_error("samples must be a one-dimensional array of floats");
      const std::span<const float> floats(array.data(), static_cast<size_t>(array.size()));
      py::gil_scoped_release released;
      const std::lock_guard lock(mutex_);
      // Checked under the lock, as another thread may have called finish while this one waited.
      // Python sees a RuntimeError.
      if (finished_) throw std::logic_error("the stream has ended (finish); make a new Detector");
      found = shaped(spectrum_->feed(floats));
    } else {
      // Declared before the release, so that it is destroyed with the GIL held again.
      const SampleView view(samples);
      py::gil_scoped_release released;
      const std::lock_guard lock(mutex_);
      if (finished_) throw std::logic_error("the stream has ended (finish); make a new Detector");
      found = slope_->feed(view.samples());
    }
    return results(found, blockValues);
  }

  // The inner scope ends before recordsOf, which makes Python objects and needs the GIL. finished_
  // is set after the detector's own finish, so if that throws, the stream does not count as ended.
  py::list finish() {
    detect::Detections found;
    {
      py::gil_scoped_release released;
      const std::lock_guard lock(mutex_);
      found = spectrum_ ? shaped(spectrum_->finish()) : slope_->finish();
      finished_ = true;
    }
    return recordsOf(found.occurrences, names_, rate_);
  }

  // Waits for mutex_ with the GIL held. That ends because feed and finish never ask for the GIL
  // while they hold the mutex.
  uint64_t blocksDone() {
    const std::lock_guard lock(mutex_);
    return spectrum_ ? blocksReported_ : slope_->blocksDone();
  }
  uint64_t samplesFed() {
    const std::lock_guard lock(mutex_);
    return spectrum_ ? spectrum_->samplesFed() : slope_->samplesFed();
  }

 private:
  // Brings the spectrum method's results into the form the slope method gives, so that the rest of
  // the class handles one type. It also adds to blocksReported_, so call it once for each result
  // and with mutex_ held.
  detect::Detections shaped(const detect::spectrum::Detections& found) {
    detect::Detections detections;
    detections.blocks = found.blocks;
    blocksReported_ += found.blocks.size();
    for (const auto& o : found.occurrences)
      detections.occurrences.push_back(tools::asOccurrence(o));
    return detections;
  }

  py::object results(const detect::Detections& found, bool blockValues) const {
    py::list occurrences = recordsOf(found.occurrences, names_, rate_);
    if (!blockValues) return occurrences;
    return py::make_tuple(occurrences, valuesOf(found.blocks, names_.size()));
  }

  // Feeding from several threads at once takes turns.
  std::mutex mutex_;
  std::optional<detect::Detector> slope_;
  std::optional<detect::spectrum::Detector> spectrum_;
  std::vector<std::string> names_;
  // The rate passed on with the records: the slope method keeps this default, the spectrum method
  // sets the stream's own.
  uint32_t rate_ = SAMPLE_RATE;
  // Counted by shaped for the spectrum method; stays 0 for the slope method, whose detector keeps
  // its own count.
  uint64_t blocksReported_ = 0;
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
      "become final. The GIL is released while it works. Of SoundPatterns (the spectrum\n"
      "method) it takes mono float samples at `rate`, any rate.")
      .def(py::init<py::handle, py::handle, std::optional<uint32_t>>(), py::arg("patterns"),
           py::arg("threshold") = py::none(), py::kw_only(), py::arg("rate") = py::none())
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
