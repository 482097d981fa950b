/*
 * Defines the two dispatch entries of every (S, D) element pair and the macros that explicitly
 * instantiate them. Each entry finds the pair's family in the pair table. If FamilyDrivers marks
 * that family available, the entry narrows the call's modes to the shape the pair's family and
 * kind read and forwards everything to that family's driver. Otherwise it answers
 * pair_not_implemented with the two dtype names. A family unit expands the pair table through
 * QUINTREL_PAIR_ENTRIES_OF, so each unit emits code for its own family's pairs and no others.
 */
#pragma once
// The bodies of the dispatch entries, included only by the per-family units.
#include "lib/dispatch_pairs.hpp"
#include "lib/family_drivers.hpp"

namespace quintrel {

// PairModes<S, D>::select turns the full CallModes into this pair's mode shape. A direct pair gets
// NoModes whatever the caller passed.
template <class S, class D>
PyResult<PyRef> pair_into(PyObject* arr, PyObject* out, const CallModes& modes, PyObject* scalar_map_entries,
                          std::string_view src_dtype, std::string_view dst_dtype) {
  using Drivers = FamilyDrivers<tessaline::PairInfo<S, D>::family>;
  // Because of if constexpr, the driver call is never instantiated for a family without drivers,
  // so such pairs still compile.
  if constexpr (Drivers::available) {
    return Drivers::template into<S, D>(arr, out, PairModes<S, D>::select(modes), scalar_map_entries, src_dtype,
                                        dst_dtype);
  } else {
    (void)arr, (void)out, (void)modes, (void)scalar_map_entries;
    // The casts above only silence unused-parameter warnings; the dtype names reach the error
    // text.
    return pair_not_implemented(src_dtype, dst_dtype);
  }
}

template <class S, class D>
PyResult<PyRef> pair_alloc(PyObject* arr, const CallModes& modes, PyObject* scalar_map_entries,
                           std::string_view src_dtype, std::string_view dst_dtype) {
  using Drivers = FamilyDrivers<tessaline::PairInfo<S, D>::family>;
  if constexpr (Drivers::available) {
    return Drivers::template alloc<S, D>(arr, PairModes<S, D>::select(modes), scalar_map_entries, src_dtype,
                                         dst_dtype);
  } else {
    (void)arr, (void)modes, (void)scalar_map_entries;
    return pair_not_implemented(src_dtype, dst_dtype);
  }
}

}  // namespace quintrel

// QUINTREL_PAIR_ENTRIES_OF(WANTED, S, D, FAMILY): both entries of (S, D) when its FAMILY is
// WANTED, nothing otherwise; a family unit expands the pair table through it.
#define QUINTREL_PAIR_ENTRIES_OF(WANTED, S, D, FAMILY) QUINTREL_PAIR_MATCH_##WANTED##_##FAMILY(S, D)
// Token pasting builds the macro name from both families. For example, WANTED=II and FAMILY=FI
// give QUINTREL_PAIR_MATCH_II_FI, which expands to nothing. Only the four names with matching
// halves expand to entries.
#define QUINTREL_PAIR_MATCH_II_II(S, D) QUINTREL_PAIR_ENTRIES(S, D)
#define QUINTREL_PAIR_MATCH_II_IF(S, D)
#define QUINTREL_PAIR_MATCH_II_FI(S, D)
#define QUINTREL_PAIR_MATCH_II_FF(S, D)
#define QUINTREL_PAIR_MATCH_IF_II(S, D)
#define QUINTREL_PAIR_MATCH_IF_IF(S, D) QUINTREL_PAIR_ENTRIES(S, D)
#define QUINTREL_PAIR_MATCH_IF_FI(S, D)
#define QUINTREL_PAIR_MATCH_IF_FF(S, D)
#define QUINTREL_PAIR_MATCH_FI_II(S, D)
#define QUINTREL_PAIR_MATCH_FI_IF(S, D)
#define QUINTREL_PAIR_MATCH_FI_FI(S, D) QUINTREL_PAIR_ENTRIES(S, D)
#define QUINTREL_PAIR_MATCH_FI_FF(S, D)
#define QUINTREL_PAIR_MATCH_FF_II(S, D)
#define QUINTREL_PAIR_MATCH_FF_IF(S, D)
#define QUINTREL_PAIR_MATCH_FF_FI(S, D)
#define QUINTREL_PAIR_MATCH_FF_FF(S, D) QUINTREL_PAIR_ENTRIES(S, D)
// These are explicit instantiation definitions, so the family unit that expands them holds the
// compiled entries for its pairs.
#define QUINTREL_PAIR_ENTRIES(S, D)                                                                      \
  template PyResult<PyRef> pair_into<tessaline::S, tessaline::D>(PyObject*, PyObject*, const CallModes&, \
                                                                 PyObject*, std::string_view,            \
                                                                 std::string_view);                      \
  template PyResult<PyRef> pair_alloc<tessaline::S, tessaline::D>(PyObject*, const CallModes&, PyObject*, \
                                                                  std::string_view, std::string_view);
