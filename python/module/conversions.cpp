// What crosses between Python and the library: text, paths, samples, threads.

#include <algorithm>
#include <memory>
#include <thread>

#include "bindings.hpp"

namespace kelvarin::python {

std::string bytesOf(py::handle text) {
  if (!PyUnicode_Check(text.ptr())) {
    throw py::type_error("a name must be a str, not " +
                         std::string(py::str(py::type::handle_of(text).attr("__name__"))));
  }
  const py::bytes encoded = py::reinterpret_steal<py::bytes>(PyUnicode_EncodeFSDefault(text.ptr()));
  if (!encoded) throw py::error_already_set();
  return encoded;
}

py::str textOf(const std::string& bytes) {
  auto text = py::reinterpret_steal<py::str>(
      PyUnicode_DecodeFSDefaultAndSize(bytes.data(), static_cast<Py_ssize_t>(bytes.size())));
  if (!text) throw py::error_already_set();
  return text;
}

// bytes give false here although pathOf takes them, since they may equally be samples for a
// SampleView.
bool isPath(py::handle object) {
  return PyUnicode_Check(object.ptr()) ||
         py::isinstance(object, py::module_::import("os").attr("PathLike"));
}

std::filesystem::path pathOf(py::handle path) {
  const py::bytes encoded = py::module_::import("os").attr("fsencode")(path);
  return std::filesystem::path(std::string(encoded));
}

namespace {

// For the error message: a NumPy array shows its dtype, such as float32, any other buffer its raw
// format code in quotes.
std::string formatOf(py::handle object, const py::buffer_info& buffer) {
  if (py::hasattr(object, "dtype")) return py::str(object.attr("dtype"));
  return "'" + buffer.format + "'";
}

}  // namespace

SampleView::SampleView(py::handle object) {
  if (!PyObject_CheckBuffer(object.ptr())) {
    throw py::type_error(
        "samples must be unsigned 8-bit mono samples at 6144 Hz (a numpy.uint8 array, bytes), "
        "not " +
        std::string(py::str(py::type::handle_of(object).attr("__name__"))));
  }
  buffer_ = py::reinterpret_borrow<py::buffer>(object).request();
  if (buffer_.ndim != 1) {
    throw py::value_error("samples must be one channel (a 1-dimensional array), not " +
                          std::to_string(buffer_.ndim) + "-dimensional");
  }
  // The size alone is not enough: signed bytes are one byte wide too, but have the format 'b'.
  if (buffer_.itemsize != 1 || buffer_.format != "B") {
    throw py::type_error("samples must be unsigned 8-bit (numpy.uint8), not " +
                         formatOf(object, buffer_));
  }
  const auto* first = static_cast<const uint8_t*>(buffer_.ptr);
  const auto count = static_cast<size_t>(buffer_.shape[0]);
  const py::ssize_t stride = buffer_.strides[0];
  // With one sample or none the stride does not matter. The span points into the object's own
  // memory, which buffer_ keeps exported as long as the view lives.
  if (stride == 1 || count <= 1) {
    samples_ = std::span(first, count);
    return;
  }
  copy_.resize(count);
  // The stride counts bytes and may be negative: a[::-1] starts at the last sample with stride -1,
  // while a[::2] of six samples has count 3 and reads 0, 2 and 4. The signed index keeps the
  // product signed.
  for (size_t i = 0; i < count; ++i) copy_[i] = first[static_cast<py::ssize_t>(i) * stride];
  samples_ = copy_;
}

py::array_t<uint8_t> arrayOf(std::vector<uint8_t> samples) {
  // The array keeps the vector alive through the capsule, which deletes it.
  auto owned = std::make_unique<std::vector<uint8_t>>(std::move(samples));
  std::vector<uint8_t>& vector = *owned;
  // The unique_ptr still owns the vector while the capsule is made, so a throw there leaks
  // nothing; release() afterwards leaves the capsule as the one owner.
  py::capsule owner(owned.get(), [](void* p) {
    std::unique_ptr<std::vector<uint8_t>>(static_cast<std::vector<uint8_t>*>(p));
  });
  owned.release();
  return py::array_t<uint8_t>({static_cast<py::ssize_t>(vector.size())}, {py::ssize_t{1}},
                              vector.data(), owner);
}

long long wholeNumberOf(py::handle value, const std::string& what, long long least,
                        long long most) {
  if (!PyLong_Check(value.ptr())) {
    throw py::type_error(what + " must be an int, not " +
                         std::string(py::str(py::type::handle_of(value).attr("__name__"))));
  }
  int overflow = 0;
  // An int too large for long long returns -1 with overflow set and no Python error, so 2**70
  // reaches the range message below. A plain -1 is told from a failure by PyErr_Occurred.
  const long long number = PyLong_AsLongLongAndOverflow(value.ptr(), &overflow);
  if (number == -1 && PyErr_Occurred()) throw py::error_already_set();
  if (overflow != 0 || number < least || number > most) {
    throw py::value_error(what + " must be a whole number from " + std::to_string(least) + " to " +
                          std::to_string(most) + ", not " + std::string(py::str(value)));
  }
  return number;
}

unsigned threadCount(py::handle threads) {
  // hardware_concurrency may return 0 when the number of cores is not known.
  if (threads.is_none()) return std::max(1u, std::thread::hardware_concurrency());
  return static_cast<unsigned>(wholeNumberOf(threads, "threads (or None for all cores)", 1, 1024));
}

void warnIfEndedShort(const std::optional<std::string>& endedShort) {
  if (!endedShort) return;
  // Through warnings.warn, which takes the file's name as it is (not always UTF-8);
  // raises where warnings are made errors.
  py::module_::import("warnings")
      .attr("warn")(textOf(*endedShort + "; the results are of what it holds"),
                    py::handle(PyExc_RuntimeWarning), 2);
}

}  // namespace kelvarin::python
