#pragma once
// Which drivers serve each family of dtype pairs. A family is served once its specialization
// here says `available` and provides
//   template <class S, class D> static PyResult<PyRef> into(PyObject* arr, PyObject* out,
//       DriverModes<S, D> modes, PyObject* scalar_map_entries, std::string_view src_dtype,
//       std::string_view dst_dtype);
//   template <class S, class D> static PyResult<PyRef> alloc(PyObject* arr,
//       DriverModes<S, D> modes, PyObject* scalar_map_entries, std::string_view src_dtype,
//       std::string_view dst_dtype);
// Until then the dispatch answers NotImplementedError for the family's pairs.
#include <string_view>

#include "lib/driver_api.hpp"
#include "lib/drivers.hpp"

namespace quintrel {

template <Family F>
struct FamilyDrivers {
  static constexpr bool available = false;
};

template <>
struct FamilyDrivers<Family::II> {
  static constexpr bool available = true;
  template <class S, class D>
  static PyResult<PyRef> into(PyObject* arr, PyObject* out, DriverModes<S, D> modes, PyObject* scalar_map_entries,
                              std::string_view src_dtype, std::string_view dst_dtype) {
    return do_int_to_int_into<S, D>(arr, out, modes, scalar_map_entries, src_dtype, dst_dtype);
  }
  template <class S, class D>
  static PyResult<PyRef> alloc(PyObject* arr, DriverModes<S, D> modes, PyObject* scalar_map_entries,
                               std::string_view src_dtype, std::string_view dst_dtype) {
    return do_int_to_int_alloc<S, D>(arr, modes, scalar_map_entries, src_dtype, dst_dtype);
  }
};

template <>
struct FamilyDrivers<Family::FI> {
  static constexpr bool available = true;
  template <class S, class D>
  static PyResult<PyRef> into(PyObject* arr, PyObject* out, DriverModes<S, D> modes, PyObject* scalar_map_entries,
                              std::string_view src_dtype, std::string_view dst_dtype) {
    return do_float_to_int_into<S, D>(arr, out, modes, scalar_map_entries, src_dtype, dst_dtype);
  }
  template <class S, class D>
  static PyResult<PyRef> alloc(PyObject* arr, DriverModes<S, D> modes, PyObject* scalar_map_entries,
                               std::string_view src_dtype, std::string_view dst_dtype) {
    return do_float_to_int_alloc<S, D>(arr, modes, scalar_map_entries, src_dtype, dst_dtype);
  }
};

}  // namespace quintrel
