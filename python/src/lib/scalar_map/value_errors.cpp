#include "lib/scalar_map/value_errors.hpp"

#include <string>

#include "binding/panic.hpp"
#include "binding/py_ref.hpp"

namespace quintrel {
namespace {

// Take the pending exception out of the interpreter and drop it unseen (our own panic resumes).
void discard_pending() { PyErr dropped = PyErr::fetch(); }

// repr, or str when repr raises (repr's exception dropped unseen). With neither there is no
// text to build a message from, so the call ends with the panic exception.
PyRef text_of_value(PyObject* value) {
  PyRef text = PyRef::steal(PyObject_Repr(value));
  if (text) return text;
  discard_pending();
  text = PyRef::steal(PyObject_Str(value));
  if (text) return text;
  discard_pending();
  panic("a scalar_map value that does not convert has neither a working repr nor a working str");
}

std::string utf8_of(PyObject* unicode) {
  Py_ssize_t size = 0;
  if (const char* data = PyUnicode_AsUTF8AndSize(unicode, &size)) {
    return std::string(data, static_cast<std::size_t>(size));
  }
  // Lone surrogates: encode them as they stand, then decode leniently, so each ill-formed
  // byte becomes U+FFFD.
  discard_pending();
  PyRef bytes = PyRef::steal(PyUnicode_AsEncodedString(unicode, "utf-8", "surrogatepass"));
  if (!bytes) panic("could not encode a scalar_map value's text");
  PyRef lenient =
      PyRef::steal(PyUnicode_DecodeUTF8(PyBytes_AS_STRING(bytes.get()), PyBytes_GET_SIZE(bytes.get()), "replace"));
  if (!lenient) panic("could not decode a scalar_map value's text");
  const char* data = PyUnicode_AsUTF8AndSize(lenient.get(), &size);
  if (data == nullptr) panic("could not re-encode a scalar_map value's text");
  return std::string(data, static_cast<std::size_t>(size));
}

// What the text object writes as: its own str (an exact str is itself). A str subclass whose
// __str__ raises is reported as unraisable and shown by a placeholder naming its type.
std::string written_text(PyObject* text) {
  PyRef shown = PyRef::steal(PyObject_Str(text));
  if (shown) return utf8_of(shown.get());
  // fetch() lets our own panic resume rather than reach the hook.
  PyErr::fetch().restore();
  PyErr_WriteUnraisable(text);
  PyRef name = PyRef::steal(PyObject_GetAttrString(reinterpret_cast<PyObject*>(Py_TYPE(text)), "__name__"));
  if (name && PyUnicode_Check(name.get())) {
    Py_ssize_t size = 0;
    if (const char* data = PyUnicode_AsUTF8AndSize(name.get(), &size)) {
      return "<unprintable " + std::string(data, static_cast<std::size_t>(size)) + " object>";
    }
  }
  if (PyErr_Occurred() != nullptr) discard_pending();
  return "<unprintable object>";
}

PyErr value_error(PyObject* value, std::string_view side, std::string_view dtype, PyErr conversion_error) {
  std::string message = "scalar_map ";
  message += side;
  message += " value ";
  {
    PyRef text = text_of_value(value);
    message += written_text(text.get());
  }
  message += ": expected a value convertible to ";
  message += side;
  message += " dtype ";
  message += dtype;
  PyErr error = PyErr::type_error(std::move(message));
  // Dropped here, after the replacement exists: nothing of it reaches the caller.
  { PyErr dropped = std::move(conversion_error); }
  return error;
}

}  // namespace

PyErr source_value_error(PyObject* value, std::string_view src_dtype, PyErr conversion_error) {
  return value_error(value, "source", src_dtype, std::move(conversion_error));
}

PyErr target_value_error(PyObject* value, std::string_view dst_dtype, PyErr conversion_error) {
  return value_error(value, "target", dst_dtype, std::move(conversion_error));
}

}  // namespace quintrel
