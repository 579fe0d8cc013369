// C++ failures as Python exceptions: a refused pattern with its counts, a file that is
// not audio as OSError, everything the user can mend as ValueError.

#include <exception>

#include "bindings.hpp"
#include "common/command_line.hpp"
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
      py::exception<PatternRefusedError>(module, "PatternRefused", PyExc_ValueError).release();
  static const py::handle audioFileType =
      py::exception<AudioFileError>(module, "AudioFileError", PyExc_OSError).release();
  refusedType.attr("__doc__") =
      "A pattern with too little signal, which a comparison refuses: fewer than\n"
      "RISES_NEEDED of its 18,432 smoothed samples rise. `rises` is its count, `needed`\n"
      "the count it needs.";
  audioFileType.attr("__doc__") = "A file that cannot be read as sound.";
  py::register_exception_translator([](std::exception_ptr failure) {
    try {
      if (failure) std::rethrow_exception(failure);
    } catch (const PatternRefusedError& refused) {
      py::object error = refusedType(textOf(refused.what()));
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
