#include "binding/panic.hpp"

#include <cstdio>
#include <cstdlib>

namespace quintrel {
namespace {

// Made at the first panic of the process, under the interpreter lock, and deliberately not an
// attribute of the module: nothing in Python code can catch it by name except as BaseException.
PyObject* panic_type = nullptr;

// Called with no exception pending, which the interpreter requires for making a type.
PyObject* ensure_panic_type() {
  if (panic_type == nullptr) {
    panic_type = PyErr_NewExceptionWithDoc("_quintrel.PanicException", "An internal failure of the _quintrel module.",
                                           PyExc_BaseException, nullptr);
    if (panic_type == nullptr) {
      PyErr_Print();
      std::fputs("_quintrel: could not create the panic exception type\n", stderr);
      std::abort();
    }
  }
  return panic_type;
}

}  // namespace

bool is_panic_exception(PyObject* type) {
  // Before the first panic there is no panic type, so nothing pending can be one.
  return panic_type != nullptr && PyErr_GivenExceptionMatches(type, panic_type) != 0;
}

void raise_panic(const std::string& message) noexcept {
  // A failed C-API call may have left its exception pending where the panic struck. The panic
  // takes its place, so it is reported first, as the interpreter reports an exception it cannot
  // raise (which, unlike PyErr_Print, never ends the process for a SystemExit); that also takes
  // it out of the way of making the panic type.
  if (PyErr_Occurred() != nullptr) PyErr_WriteUnraisable(nullptr);
  std::fprintf(stderr, "_quintrel panicked: %s\n", message.c_str());
  std::fflush(stderr);
  PyObject* type = ensure_panic_type();
  // Decoded leniently, so that no byte of the message keeps the exception from being made.
  PyRef text = PyRef::steal(PyUnicode_DecodeUTF8(message.data(), static_cast<Py_ssize_t>(message.size()), "replace"));
  if (!text) {
    std::fputs("_quintrel: could not raise the panic exception\n", stderr);
    std::abort();
  }
  PyErr_SetObject(type, text.get());
}

}  // namespace quintrel
