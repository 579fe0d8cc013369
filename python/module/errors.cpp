// C++ failures as Python exceptions: a refused pattern with its cause and counts, a file that is
// not audio as OSError, everything the user can mend as ValueError.

#include <exception>

#include "bindings.hpp"
#include "common/command_line.hpp"
#include "common/pattern_refusal.hpp"
#include "detect/patterns.hpp"
#include "host/audio/audio_file.hpp"

namespace kelvarin::python {

namespace {

// Messages name files, whose names need not be UTF-8.
void raise(py::handle type, const char* message) {
  PyErr_SetObject(type.ptr(), textOf(message).ptr());
}

}  // namespace

void defineErrors(py::module_& module) {
  // Released, so that they outlive the module without a destructor running after the
  // interpreter has gone.
  static const py::handle refusedType =
      py::exception<tools::PatternRefused>(module, "PatternRefused", PyExc_ValueError).release();
  static const py::handle audioFileType =
      py::exception<AudioFileError>(module, "AudioFileError", PyExc_OSError).release();
  refusedType.attr("__doc__") =
      "A pattern that a comparison refuses: shorter than 3 seconds, or fewer than\n"
      "RISES_NEEDED of its 18,432 smoothed samples rise. `reason` says why: 'too_short',\n"
      "'silent', 'above_band' (its sound lies above the 3,072 Hz that 6144 Hz samples\n"
      "carry), 'mostly_silent', 'too_quiet' (louder it would do) or 'too_plain'; the\n"
      "message gives the "
      "numbers. `rises` is its count (0 when too short), `needed` the count it needs.";
  audioFileType.attr("__doc__") = "A file that cannot be read as sound.";
  py::register_exception_translator([](std::exception_ptr failure) {
    try {
      if (failure) std::rethrow_exception(failure);
    } catch (const tools::PatternRefused& refused) {
      py::object error = refusedType(textOf(refused.what()));
      error.attr("reason") = std::string(tools::reasonName(refused.reason));
      error.attr("rises") = refused.rises;
      error.attr("needed") = detect::RISES_NEEDED;
      PyErr_SetObject(refusedType.ptr(), error.ptr());
    } catch (const AudioFileError& error) {
      raise(audioFileType, error.what());
    } catch (const tools::ToolError& error) {
      raise(PyExc_ValueError, error.what());
    } catch (const std::invalid_argument& error) {
      raise(PyExc_ValueError, error.what());
    }
  });
}

}  // namespace kelvarin::python
