#pragma once
// The dispatch of a dtype pair to the one driver instance of that pair and variant.
#include <array>
#include <cstddef>
#include <optional>
#include <string_view>

#include "binding/py_error.hpp"
#include "lib/driver_api.hpp"
#include "lib/dtype_keys.hpp"

namespace quintrel {

// The eleven dtype keys, in the order of the pair table's rows and columns.
inline constexpr std::array<std::string_view, 11> dtype_keys = {
    dtype_key<tessaline::i8>,  dtype_key<tessaline::i16>, dtype_key<tessaline::i32>, dtype_key<tessaline::i64>,
    dtype_key<tessaline::u8>,  dtype_key<tessaline::u16>, dtype_key<tessaline::u32>, dtype_key<tessaline::u64>,
    dtype_key<tessaline::f16>, dtype_key<tessaline::f32>, dtype_key<tessaline::f64>,
};

// The position of a text among the keys, matched exactly over the whole text.
constexpr std::optional<std::size_t> find_dtype_key(std::string_view text) {
  for (std::size_t i = 0; i < dtype_keys.size(); ++i)
    if (dtype_keys[i].size() == text.size() && dtype_keys[i] == text) return i;
  return std::nullopt;
}

// Calls the new-array driver of (src_dtype, target_dtype); TypeError "Unsupported target
// dtype: {}" when target_dtype is no key. `src_dtype` is one of `dtype_keys`.
PyResult<PyRef> dispatch_alloc(PyObject* arr, std::string_view src_dtype, std::string_view target_dtype,
                               const CallModes& modes, PyObject* scalar_map_entries);

// Calls the into-driver of (src_dtype, dst_dtype), both among `dtype_keys`.
PyResult<PyRef> dispatch_into(PyObject* arr, PyObject* out, std::string_view src_dtype, std::string_view dst_dtype,
                              const CallModes& modes, PyObject* scalar_map_entries);

}  // namespace quintrel
