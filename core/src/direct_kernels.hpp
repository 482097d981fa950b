// The widening loops of the direct pairs, compiled once per instruction level. Deliberately
// without include guard: each level's unit includes it once with TESSALINE_KERNEL_LEVEL set to its
// own namespace, which also instantiates the loops for every direct pair.
#include <cstddef>
#include <type_traits>

#include "direct_levels.hpp"
#include "tessaline/element_types.hpp"
#include "tessaline/pair_table.hpp"

#ifndef TESSALINE_KERNEL_LEVEL
#error "define TESSALINE_KERNEL_LEVEL to the namespace of the instruction level"
#endif

namespace tessaline::TESSALINE_KERNEL_LEVEL {

// Elements are reached through types of alignment 1, so a run at any byte address is read and
// written by plain (unaligned) loads and stores; the pointers may alias (coinciding runs reach
// here), which costs the vectoriser one overlap test per run.
template <class T>
using Unaligned [[gnu::aligned(1), gnu::may_alias]] = T;

// Every value of S is a value of D, so the conversion is exact.
template <class S, class D>
void widen_run(const std::byte* source, std::byte* target, std::size_t n) {
  const Unaligned<S>* in = reinterpret_cast<const Unaligned<S>*>(source);
  Unaligned<D>* out = reinterpret_cast<Unaligned<D>*>(target);
  for (std::size_t i = 0; i < n; ++i) out[i] = static_cast<D>(in[i]);
}

}  // namespace tessaline::TESSALINE_KERNEL_LEVEL

// Instantiated for every direct pair; the identities never call theirs (they are one memmove).
#define TESSALINE_KERNEL_INSTANTIATE(S, D)                                                             \
  template void tessaline::TESSALINE_KERNEL_LEVEL::widen_run<tessaline::S, tessaline::D>(const std::byte*, \
                                                                                          std::byte*, std::size_t);
TESSALINE_PAIRS(Any, Direct, TESSALINE_KERNEL_INSTANTIATE)
#undef TESSALINE_KERNEL_INSTANTIATE
