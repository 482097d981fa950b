// The one translation unit that defines NumPy's API table (and the runtime version NumPy 2's
// headers consult), filled on the first array test instead of at module load.
#define QUINTREL_NUMPY_API_OWNER
#include "binding/numpy.hpp"

#include <charconv>
#include <string>
#include <system_error>

#include "binding/panic.hpp"
#include "binding/py_ref.hpp"

namespace quintrel {
namespace {

// The text of the pending exception, for a panic message; clears it.
std::string pending_error_text() {
  if (PyErr_Occurred() == nullptr) return "no error was set";
  PyRef value = PyErr::fetch().value();
  PyRef text = PyRef::steal(PyObject_Str(value.get()));
  if (text) {
    Py_ssize_t size = 0;
    const char* utf8 = PyUnicode_AsUTF8AndSize(text.get(), &size);
    if (utf8 != nullptr) return std::string(utf8, static_cast<std::size_t>(size));
  }
  PyErr_Clear();
  return "unprintable error";
}

[[noreturn]] void fail(const std::string& what) { panic("could not load NumPy's C API: " + what); }

// NumPy's major version from numpy.__version__; the multiarray module moved to numpy._core in
// 2.0, and importing numpy._core on 1.x warns or fails, so the version picks the road. The
// attribute is whatever Python code made it: digits too many for the major to fit make it as
// unreadable as no digits at all.
unsigned numpy_major_version() {
  PyRef numpy = PyRef::steal(PyImport_ImportModule("numpy"));
  if (!numpy) fail(pending_error_text());
  PyRef version = PyRef::steal(PyObject_GetAttrString(numpy.get(), "__version__"));
  if (!version) fail(pending_error_text());
  Py_ssize_t size = 0;
  const char* text = PyUnicode_Check(version.get()) ? PyUnicode_AsUTF8AndSize(version.get(), &size) : nullptr;
  if (text == nullptr) {
    PyErr_Clear();
    fail("numpy.__version__ is not a str");
  }
  unsigned major = 0;
  // Leading digits only; from_chars takes no sign or blank for an unsigned type.
  if (std::from_chars(text, text + size, major).ec != std::errc())
    fail(std::string("unreadable numpy.__version__: ") + text);
  return major;
}

void load_numpy_api() {
  const char* module_name = numpy_major_version() >= 2 ? "numpy._core.multiarray" : "numpy.core.multiarray";
  PyRef multiarray = PyRef::steal(PyImport_ImportModule(module_name));
  if (!multiarray) fail(pending_error_text());
  PyRef capsule = PyRef::steal(PyObject_GetAttrString(multiarray.get(), "_ARRAY_API"));
  if (!capsule) fail(pending_error_text());
  if (!PyCapsule_CheckExact(capsule.get())) fail("_ARRAY_API is not a capsule");
  void* table = PyCapsule_GetPointer(capsule.get(), nullptr);
  if (table == nullptr) fail(pending_error_text());
  // The capsule belongs to a module that is never unloaded, so the table outlives our reference.
  PyArray_API = static_cast<void**>(table);

  // The checks NumPy's own import_array makes, so that a binary built against NumPy 2's headers
  // runs on any NumPy from the targeted feature version on, 1.x included.
  if (NPY_VERSION < PyArray_GetNDArrayCVersion()) {
    PyArray_API = nullptr;
    fail("the module was built against an older NumPy ABI than the one running");
  }
  const int runtime_version = static_cast<int>(PyArray_GetNDArrayCFeatureVersion());
  if (NPY_FEATURE_VERSION > runtime_version) {
    PyArray_API = nullptr;
    fail("the running NumPy is older than the C API the module was built for");
  }
  if (PyArray_GetEndianness() != NPY_CPU_LITTLE) {
    PyArray_API = nullptr;
    fail("the running NumPy reports another byte order than the module was built for");
  }
  PyArray_RUNTIME_VERSION = runtime_version;
}

}  // namespace

void ensure_numpy_api() {
  // Under the interpreter lock; a failed load leaves the table empty, so a later call tries again.
  if (PyArray_API == nullptr) load_numpy_api();
}

bool is_ndarray(PyObject* object) {
  ensure_numpy_api();
  return PyArray_Check(object) != 0;
}

}  // namespace quintrel
