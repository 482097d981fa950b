/*
 * Builds two constexpr tables of driver pointers from the pair table, one for the into variant and
 * one for the new-array variant. Both are indexed by source key times the key count plus target
 * key. A static_assert proves at compile time that the pair table lists every pair row by row in
 * key order, which that index arithmetic depends on. An unknown source or out key panics as a
 * broken invariant, while an unknown target dtype string from the caller becomes a TypeError.
 */
#include "lib/dispatch.hpp"

#include <string>

#include "binding/panic.hpp"
#include "lib/dispatch_pairs.hpp"

namespace quintrel {
namespace {

template <class T>
constexpr std::size_t key_index = *find_dtype_key(dtype_key<T>);

struct PairPosition {
  std::size_t source;
  std::size_t target;
};

// The table lists the pairs row by row in key order; the dispatch tables below rely on it.
#define QUINTREL_POSITION(S, D, FAMILY, KIND) PairPosition{key_index<tessaline::S>, key_index<tessaline::D>},
constexpr PairPosition pair_positions[] = {TESSALINE_PAIR_TABLE(QUINTREL_POSITION)};
#undef QUINTREL_POSITION

constexpr bool pairs_in_key_order() {
  constexpr std::size_t n = dtype_keys.size();
  if (std::size(pair_positions) != n * n) return false;
  // With n = 11, entry 13 must be source 1 and target 2, that is the i16 row and the i32 column.
  for (std::size_t i = 0; i < n * n; ++i)
    if (pair_positions[i].source != i / n || pair_positions[i].target != i % n) return false;
  return true;
}
static_assert(pairs_in_key_order(), "the pair table must list all 121 pairs, row by row in key order");

#define QUINTREL_INTO(S, D, FAMILY, KIND) &pair_into<tessaline::S, tessaline::D>,
#define QUINTREL_ALLOC(S, D, FAMILY, KIND) &pair_alloc<tessaline::S, tessaline::D>,
// Entry i therefore holds the pair (i / 11, i % 11); for example, u8 (key 4) to f32 (key 9) sits
// at 4 * 11 + 9 = 53.
constexpr IntoEntry into_entries[] = {TESSALINE_PAIR_TABLE(QUINTREL_INTO)};
constexpr AllocEntry alloc_entries[] = {TESSALINE_PAIR_TABLE(QUINTREL_ALLOC)};
#undef QUINTREL_INTO
#undef QUINTREL_ALLOC

[[noreturn]] void panic_unknown_key(std::string_view key) {
  panic("dispatch reached with a dtype that is no key: " + std::string(key));
}

// A source key that is not a key is an invariant broken by the caller.
std::size_t known_key(std::string_view key) {
  std::optional<std::size_t> index = find_dtype_key(key);
  if (!index) panic_unknown_key(key);
  return *index;
}

}  // namespace

PyErr pair_not_implemented(std::string_view src_dtype, std::string_view dst_dtype) {
  std::string message = "conversion from ";
  message += src_dtype;
  message += " to ";
  message += dst_dtype;
  // The message is built from the two dtype strings exactly as the callers pass them.
  message += " is not implemented yet";
  return PyErr::lazy(PyExc_NotImplementedError, std::move(message));
}

PyResult<PyRef> dispatch_alloc(PyObject* arr, std::string_view src_dtype, std::string_view target_dtype,
                               const CallModes& modes, PyObject* scalar_map_entries) {
  const std::size_t source = known_key(src_dtype);
  // The target comes from the caller's text, so a miss here is a user error rather than a panic.
  std::optional<std::size_t> target = find_dtype_key(target_dtype);
  if (!target) return PyErr::type_error("Unsupported target dtype: " + std::string(target_dtype));
  return alloc_entries[source * dtype_keys.size() + *target](arr, modes, scalar_map_entries, dtype_keys[source],
                                                             dtype_keys[*target]);
}

PyResult<PyRef> dispatch_into(PyObject* arr, PyObject* out, std::string_view src_dtype, std::string_view dst_dtype,
                              const CallModes& modes, PyObject* scalar_map_entries) {
  // Here both keys are taken from existing arrays, so each must already be a key; a miss panics
  // instead of raising.
  const std::size_t source = known_key(src_dtype);
  const std::size_t target = known_key(dst_dtype);
  return into_entries[source * dtype_keys.size() + target](arr, out, modes, scalar_map_entries, dtype_keys[source],
                                                           dtype_keys[target]);
}

}  // namespace quintrel
