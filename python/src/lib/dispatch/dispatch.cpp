/*
 * Maps a pair of dtype key positions to its two drivers through one constexpr table of PairDrivers
 * built from the pair table. The driver pointer types are taken from the i8 to i8 instances, so
 * every instance must share that signature for the table to compile. A static_assert checks that
 * the pair table runs row by row in key order, which lets drivers_at index it as source times 11
 * plus target.
 */
#include "lib/dispatch/dispatch.hpp"

#include <string>

#include "lib/arrays/dtype_keys.hpp"
#include "lib/drivers/drivers.hpp"
#include "tessaline/pair_table.hpp"

namespace quintrel {
namespace {

using IntoDriver = decltype(&convert_into<tessaline::i8, tessaline::i8>);
using AllocDriver = decltype(&convert_alloc<tessaline::i8, tessaline::i8>);

// Both drivers of a pair.
struct PairDrivers {
  IntoDriver into;
  AllocDriver alloc;
};

template <class T>
constexpr std::size_t key_index = *find_dtype_key(dtype_key<T>);

struct PairPosition {
  std::size_t source;
  std::size_t target;
};

// The table lists the pairs row by row in key order; the drivers table below relies on it.
#define QUINTREL_POSITION(S, D, FAMILY, KIND) PairPosition{key_index<tessaline::S>, key_index<tessaline::D>},
constexpr PairPosition pair_positions[] = {TESSALINE_PAIR_TABLE(QUINTREL_POSITION)};
#undef QUINTREL_POSITION

constexpr bool pairs_in_key_order() {
  constexpr std::size_t n = dtype_keys.size();
  if (std::size(pair_positions) != n * n) return false;
  // For example, entry 120 must be the last pair, source 10 and target 10 (f64 to f64).
  for (std::size_t i = 0; i < n * n; ++i)
    if (pair_positions[i].source != i / n || pair_positions[i].target != i % n) return false;
  return true;
}
static_assert(pairs_in_key_order(), "the pair table must list all 121 pairs, row by row in key order");

#define QUINTREL_DRIVERS(S, D, FAMILY, KIND) \
  PairDrivers{&convert_into<tessaline::S, tessaline::D>, &convert_alloc<tessaline::S, tessaline::D>},
// Each element holds both variants of one pair, so the into and alloc paths always agree on the
// position.
constexpr PairDrivers pair_drivers[] = {TESSALINE_PAIR_TABLE(QUINTREL_DRIVERS)};
#undef QUINTREL_DRIVERS

const PairDrivers& drivers_at(std::size_t source_key, std::size_t target_key) {
  // There is no bounds check, so both keys must be below 11; for example, source 3 and target 5
  // read element 38.
  return pair_drivers[source_key * dtype_keys.size() + target_key];
}

}  // namespace

PyResult<PyRef> dispatch_alloc(PyObject* arr, std::size_t source_key, std::string_view target_dtype,
                               tessaline::RoundingMode rounding, std::optional<tessaline::OutOfRangeMode> out_of_range,
                               PyObject* scalar_map_entries) {
  // Only the target needs resolving, because the entry has already turned arr's dtype into
  // source_key.
  std::optional<std::size_t> target_key = find_dtype_key(target_dtype);
  if (!target_key) return PyErr::type_error("Unsupported target dtype: " + std::string(target_dtype));
  return drivers_at(source_key, *target_key).alloc(arr, rounding, out_of_range, scalar_map_entries);
}

PyResult<PyRef> dispatch_into(PyObject* arr, PyObject* out, std::size_t source_key, std::size_t target_key,
                              tessaline::RoundingMode rounding, std::optional<tessaline::OutOfRangeMode> out_of_range,
                              PyObject* scalar_map_entries) {
  // Neither key is checked here, since both come from array_dtype_key in the entry.
  return drivers_at(source_key, target_key).into(arr, out, rounding, out_of_range, scalar_map_entries);
}

}  // namespace quintrel
