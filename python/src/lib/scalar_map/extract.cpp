#include "lib/scalar_map/extract.hpp"

#include <limits>
#include <type_traits>

#include "binding/py_ref.hpp"
#include "tessaline/float16.hpp"

namespace quintrel {
namespace {

using tessaline::ElementTraits;

// The interpreter's number conversions answer failure with a value that is also a valid
// result. Only that value makes us look for a pending exception; with none pending, the
// sentinel is the converted value itself.
template <class R>
PyResult<R> checked_sentinel(R result, R sentinel) {
  if (result == sentinel && PyErr_Occurred() != nullptr) return PyErr::fetch();
  return result;
}

// An integer element takes only what Python accepts as an index: an int (or subclass) as it is,
// anything else through its __index__, whose result is ours and released on every path. The C
// conversions alone would not do: some interpreters still fall back to __int__ there, which
// truncates a float (1.9 would be read as 1) instead of refusing it.
template <class R, class Convert>
PyResult<R> read_index(PyObject* object, R sentinel, Convert convert) {
  if (PyLong_Check(object)) return checked_sentinel<R>(convert(object), sentinel);
  PyRef index = PyRef::steal(PyNumber_Index(object));
  if (!index) return PyErr::fetch();
  return checked_sentinel<R>(convert(index.get()), sentinel);
}

PyResult<long> read_long(PyObject* object) {
  return read_index<long>(object, -1, [](PyObject* o) { return PyLong_AsLong(o); });
}

// Interpreters differ in the C type they return here (unsigned long or unsigned long long, both
// of 64 bits), hence the conversion in the lambda.
PyResult<unsigned long long> read_u64(PyObject* object) {
  return read_index<unsigned long long>(object, std::numeric_limits<unsigned long long>::max(), [](PyObject* o) {
    return static_cast<unsigned long long>(PyLong_AsUnsignedLongLong(o));
  });
}

PyResult<double> read_double(PyObject* object) {
  // An exact float needs no call and cannot fail; a subclass may override __float__.
  if (Py_IS_TYPE(object, &PyFloat_Type)) return PyFloat_AS_DOUBLE(object);
  // A NaN never equals the sentinel, so it is never mistaken for a failure.
  return checked_sentinel<double>(PyFloat_AsDouble(object), -1.0);
}

template <class T>
PyResult<T> narrow_long(PyObject* object) {
  PyResult<long> wide = read_long(object);
  if (!wide.ok()) return wide.take_error();
  const long value = wide.value();
  if (value < static_cast<long>(std::numeric_limits<T>::min()) ||
      value > static_cast<long>(std::numeric_limits<T>::max())) {
    return PyErr::lazy(PyExc_OverflowError, "value out of range for the element type");
  }
  return static_cast<T>(value);
}

}  // namespace

template <tessaline::Element T>
PyResult<T> ExtractFromPy<T>::extract_from_py(PyObject* object) {
  if constexpr (std::is_same_v<T, tessaline::i64>) {
    static_assert(sizeof(long) == sizeof(tessaline::i64));
    PyResult<long> value = read_long(object);
    if (!value.ok()) return value.take_error();
    return static_cast<T>(value.value());
  } else if constexpr (std::is_same_v<T, tessaline::u64>) {
    PyResult<unsigned long long> value = read_u64(object);
    if (!value.ok()) return value.take_error();
    return static_cast<T>(value.value());
  } else if constexpr (!ElementTraits<T>::is_float) {
    return narrow_long<T>(object);
  } else {
    PyResult<double> value = read_double(object);
    if (!value.ok()) return value.take_error();
    if constexpr (std::is_same_v<T, tessaline::f64>) {
      return value.value();
    } else {
      // Round to nearest, ties to even, under the default environment the module never
      // changes; magnitudes past the target's range become infinities. float16 rounds the
      // binary64 value once: through binary32 it would round twice (65519.999 would become
      // 65520 and then infinity instead of 65504).
      if constexpr (std::is_same_v<T, tessaline::f32>) {
        return static_cast<float>(value.value());
      } else {
        return tessaline::f64_to_f16(value.value());
      }
    }
  }
}

#define QUINTREL_EXTRACT_INSTANCE(T) template struct ExtractFromPy<tessaline::T>;
TESSALINE_ELEMENT_TYPES(QUINTREL_EXTRACT_INSTANCE)
#undef QUINTREL_EXTRACT_INSTANCE

}  // namespace quintrel
