/*
 * Provides the array drivers of the integer-to-integer and float-to-integer families as thin
 * wrappers over convert_into and convert_alloc. The only part that varies per family is the
 * Conversion type. ConversionFor builds it as an EngineConversion over the family's engine entry
 * when the pair table marks (S, D) an engine pair, and as a DirectConversion otherwise. The modes
 * reach the drivers already narrowed to DriverModes<S, D>.
 */
#pragma once
// The array drivers, one template per family and variant. A family differs from another only
// in its conversion step: an engine pair runs the family's engine entry with the options its
// modes fill, a direct pair converts by itself.
#include <string_view>
#include <type_traits>

#include "lib/alloc_driver.hpp"
#include "lib/direct_conversion.hpp"
#include "lib/driver_api.hpp"
#include "lib/engine_conversion.hpp"
#include "lib/into_driver.hpp"

namespace quintrel {

// This is decided per pair at compile time. DirectConversion takes no Engine, so the Engine
// argument matters only for engine pairs.
template <class S, class D, class Engine>
using ConversionFor = std::conditional_t<tessaline::is_engine_pair<S, D>, EngineConversion<S, D, Engine>,
                                         DirectConversion<S, D>>;

// The IntegerElement constraints reject any float pair that tries to instantiate this family's
// drivers.
template <tessaline::IntegerElement S, tessaline::IntegerElement D>
PyResult<PyRef> do_int_to_int_into(PyObject* arr, PyObject* out, DriverModes<S, D> modes,
                                   PyObject* scalar_map_entries, std::string_view src_dtype,
                                   std::string_view dst_dtype) {
  // The into variant passes the caller's `out` on to convert_into together with the pair's
  // narrowed modes.
  return convert_into<S, D, ConversionFor<S, D, IntToIntEngine>>(arr, out, modes, scalar_map_entries, src_dtype,
                                                                 dst_dtype);
}

// The alloc variant matches the into variant but has no `out`; convert_alloc creates the result
// array.
template <tessaline::IntegerElement S, tessaline::IntegerElement D>
PyResult<PyRef> do_int_to_int_alloc(PyObject* arr, DriverModes<S, D> modes, PyObject* scalar_map_entries,
                                    std::string_view src_dtype, std::string_view dst_dtype) {
  return convert_alloc<S, D, ConversionFor<S, D, IntToIntEngine>>(arr, modes, scalar_map_entries, src_dtype,
                                                                  dst_dtype);
}

// A FloatElement source with an IntegerElement destination selects FloatToIntEngine for engine
// pairs.
template <tessaline::FloatElement S, tessaline::IntegerElement D>
PyResult<PyRef> do_float_to_int_into(PyObject* arr, PyObject* out, DriverModes<S, D> modes,
                                     PyObject* scalar_map_entries, std::string_view src_dtype,
                                     std::string_view dst_dtype) {
  return convert_into<S, D, ConversionFor<S, D, FloatToIntEngine>>(arr, out, modes, scalar_map_entries, src_dtype,
                                                                   dst_dtype);
}

template <tessaline::FloatElement S, tessaline::IntegerElement D>
PyResult<PyRef> do_float_to_int_alloc(PyObject* arr, DriverModes<S, D> modes, PyObject* scalar_map_entries,
                                      std::string_view src_dtype, std::string_view dst_dtype) {
  // For a direct pair, modes here is NoModes, so nothing about rounding or range reaches the
  // conversion.
  return convert_alloc<S, D, ConversionFor<S, D, FloatToIntEngine>>(arr, modes, scalar_map_entries, src_dtype,
                                                                    dst_dtype);
}

}  // namespace quintrel
