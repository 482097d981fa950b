#include "lib/dispatch/dispatch.hpp"

#include <string>

#include "binding/panic.hpp"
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
  for (std::size_t i = 0; i < n * n; ++i)
    if (pair_positions[i].source != i / n || pair_positions[i].target != i % n) return false;
  return true;
}
static_assert(pairs_in_key_order(), "the pair table must list all 121 pairs, row by row in key order");

#define QUINTREL_DRIVERS(S, D, FAMILY, KIND) \
  PairDrivers{&convert_into<tessaline::S, tessaline::D>, &convert_alloc<tessaline::S, tessaline::D>},
constexpr PairDrivers pair_drivers[] = {TESSALINE_PAIR_TABLE(QUINTREL_DRIVERS)};
#undef QUINTREL_DRIVERS

// A source key that is not a key is an invariant broken by the caller.
std::size_t known_key(std::string_view key) {
  std::optional<std::size_t> index = find_dtype_key(key);
  if (!index) panic("dispatch reached with a dtype that is no key: " + std::string(key));
  return *index;
}

const PairDrivers& drivers_at(std::size_t source, std::size_t target) {
  return pair_drivers[source * dtype_keys.size() + target];
}

}  // namespace

PyResult<PyRef> dispatch_alloc(PyObject* arr, std::string_view src_dtype, std::string_view target_dtype,
                               tessaline::RoundingMode rounding, std::optional<tessaline::OutOfRangeMode> out_of_range,
                               PyObject* scalar_map_entries) {
  const std::size_t source = known_key(src_dtype);
  std::optional<std::size_t> target = find_dtype_key(target_dtype);
  if (!target) return PyErr::type_error("Unsupported target dtype: " + std::string(target_dtype));
  return drivers_at(source, *target).alloc(arr, rounding, out_of_range, scalar_map_entries, dtype_keys[source], dtype_keys[*target]);
}

PyResult<PyRef> dispatch_into(PyObject* arr, PyObject* out, std::string_view src_dtype, std::string_view dst_dtype,
                              tessaline::RoundingMode rounding, std::optional<tessaline::OutOfRangeMode> out_of_range,
                              PyObject* scalar_map_entries) {
  const std::size_t source = known_key(src_dtype);
  const std::size_t target = known_key(dst_dtype);
  return drivers_at(source, target).into(arr, out, rounding, out_of_range, scalar_map_entries, dtype_keys[source], dtype_keys[target]);
}

}  // namespace quintrel
