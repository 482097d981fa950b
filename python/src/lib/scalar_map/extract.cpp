#include "lib/scalar_map/extract.hpp"

#include <cmath>
#include <limits>
#include <type_traits>

#include "binding/numpy.hpp"
// After numpy.hpp, which sets up NumPy's headers: the scalars' C layout.
#include <numpy/arrayscalars.h>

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

// Below 2^53 in magnitude every integer is a binary64, so rounding its binary64 to binary32 is
// its one rounding. From 2^53 on, the binary64 of an integer is itself rounded, and rounding it
// again goes wrong where the first rounding lands on a binary32 midpoint: 2^60 + 2^36 + 1 becomes
// the midpoint 2^60 + 2^36, which ties to the even 2^60 instead of going up to 2^60 + 2^37.
constexpr double kIntegersExactBelow = 0x1p53;
// Every integer whose binary64 is 2^128 or more lies beyond the binary32 overflow threshold
// (2^128 - 2^103, a binary64 that no rounding crosses): its nearest binary32 is the infinity.
constexpr double kBinary32Overflows = 0x1p128;

// An integer below 2^64 in magnitude, to binary32 once: the conversion of a 64-bit integer is
// correctly rounded under the default environment, and nearest-even is symmetric in the sign.
float f32_of_magnitude(bool negative, unsigned long long magnitude) {
  const float rounded = static_cast<float>(magnitude);
  return negative ? -rounded : rounded;
}

// An int's own value to binary32, rounded once. `binary64` is the int's own binary64 (its nearest,
// of magnitude 2^53 or more), which gives its sign and its size: rounding is monotone and the
// powers of two are binary64s, so |x| < 2^64 where |binary64| < 2^64, and |x| < 2^(e+1) where
// 2^e <= |binary64| < 2^(e+1). The value is read by int's own functions and slots, never by the
// object's type, so an int subclass runs none of its methods here (the caller takes this road only
// where the int's own conversion was used).
PyResult<float> f32_of_int(PyObject* x, double binary64) {
  const bool negative = binary64 < 0;
  const double magnitude = std::fabs(binary64);
  if (magnitude >= kBinary32Overflows) return static_cast<float>(binary64);
  // x modulo 2^64 (two's complement for a negative x); no int can fail here.
  const unsigned long long low = PyLong_AsUnsignedLongLongMask(x);
  if (low == std::numeric_limits<unsigned long long>::max() && PyErr_Occurred() != nullptr) return PyErr::fetch();
  if (magnitude < 0x1p64) return f32_of_magnitude(negative, negative ? 0 - low : low);

  // 2^64 <= |x| < 2^128: |x| >> shift keeps the top 64 bits of |x| (63 where binary64 rounded x
  // up to a power of two), some 40 more than binary32's 24. Setting the lowest of them where any
  // bit shifted out is set (a sticky bit) leaves the side of every binary32 halfway point, and
  // every tie, as they are for |x| itself. The rounded value is scaled back by 2^shift: exactly,
  // or to the infinity of an overflow, which is then the nearest result.
  const int shift = std::ilogb(magnitude) - 63;  // 1 to 64
  PyNumberMethods* const own = PyLong_Type.tp_as_number;
  PyRef absolute = PyRef::steal(own->nb_absolute(x));
  if (!absolute) return PyErr::fetch();
  PyRef count = PyRef::steal(PyLong_FromLong(shift));
  if (!count) return PyErr::fetch();
  PyRef top = PyRef::steal(own->nb_rshift(absolute.get(), count.get()));
  if (!top) return PyErr::fetch();
  unsigned long long high = PyLong_AsUnsignedLongLong(top.get());
  if (high == std::numeric_limits<unsigned long long>::max() && PyErr_Occurred() != nullptr) return PyErr::fetch();
  // 2^shift divides x exactly where it divides |x|, so x's own low bits tell.
  const unsigned long long shifted_out = shift == 64 ? low : low & ((1ULL << shift) - 1);
  if (shifted_out != 0) high |= 1;
  const double scaled = static_cast<double>(static_cast<float>(high)) * std::ldexp(1.0, shift);
  return negative ? -static_cast<float>(scaled) : static_cast<float>(scaled);
}

// The exact binary32 of an integer whose binary64 is not exact, where its value can be read
// without running any code of its own: an int whose type keeps int's own __float__ (an int
// subclass that overrides it is left to what its __float__ gave), and a scalar of NumPy's own
// 64-bit integer types, whose conversion is their stored C value's (the narrower ones are exact
// in binary64, and a subclass of them may convert otherwise). Anything else keeps `binary64`.
PyResult<float> nearest_f32(PyObject* object, double binary64) {
  if (!(std::fabs(binary64) >= kIntegersExactBelow)) return static_cast<float>(binary64);
  if (PyLong_Check(object)) {
    if (Py_TYPE(object)->tp_as_number->nb_float == PyLong_Type.tp_as_number->nb_float) {
      return f32_of_int(object, binary64);
    }
    return static_cast<float>(binary64);
  }
  if (PyFloat_Check(object)) return static_cast<float>(binary64);
  ensure_numpy_api();
  static_assert(sizeof(npy_long) == 8 && sizeof(npy_longlong) == 8);
  const PyTypeObject* const type = Py_TYPE(object);
  const auto of_signed = [](long long value) {
    return f32_of_magnitude(value < 0, value < 0 ? 0 - static_cast<unsigned long long>(value)
                                                 : static_cast<unsigned long long>(value));
  };
  if (type == &PyLongArrType_Type) return of_signed(PyArrayScalar_VAL(object, Long));
  if (type == &PyLongLongArrType_Type) return of_signed(PyArrayScalar_VAL(object, LongLong));
  if (type == &PyULongArrType_Type) return f32_of_magnitude(false, PyArrayScalar_VAL(object, ULong));
  if (type == &PyULongLongArrType_Type) return f32_of_magnitude(false, PyArrayScalar_VAL(object, ULongLong));
  return static_cast<float>(binary64);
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
      // changes; magnitudes past the target's range become infinities. binary32 takes an
      // integer beyond binary64's exact ones from its exact value (nearest_f32). float16 rounds
      // the binary64 value once: through binary32 it would round twice (65519.999 would become
      // 65520 and then infinity instead of 65504). An integer's binary64 is inexact only from
      // 2^53 on, far past 65520, where the integer and its binary64 both round to the infinity:
      // an integer too is rounded once.
      if constexpr (std::is_same_v<T, tessaline::f32>) {
        return nearest_f32(object, value.value());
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
