// The empty-map loops of the integer-to-integer conversion, compiled once per instruction level.
// Deliberately without include guard: each level's unit includes it once with TESSALINE_KERNEL_LEVEL
// set to its own namespace, which also instantiates the loops for every engine pair, so the instances of different levels never share a symbol, and the
// loops call nothing out of line that another level could also define.
#include <cstddef>
#include <cstring>
#include <limits>
#include <type_traits>
#include <utility>

#include "int_to_int_levels.hpp"
#include "tessaline/pair_table.hpp"

#ifndef TESSALINE_KERNEL_LEVEL
#error "define TESSALINE_KERNEL_LEVEL to the namespace of the instruction level"
#endif

namespace tessaline::TESSALINE_KERNEL_LEVEL {

// Elements are reached through types of alignment 1, so a run at any byte address is read and
// written by plain (unaligned) loads and stores. The pointers are not restrict: callers may hand
// the very same memory as source and target (element i is read before element i is written,
// which these loops keep), and the vectoriser's run-time overlap test costs one compare per run.
template <class T>
using Unaligned [[gnu::aligned(1), gnu::may_alias]] = T;

inline constexpr std::size_t kKernelBlock = 64;

template <class S, class D, class F>
void transform_elements(const std::byte* source, std::byte* target, std::size_t n, F f) {
  const Unaligned<S>* in = reinterpret_cast<const Unaligned<S>*>(source);
  Unaligned<D>* out = reinterpret_cast<Unaligned<D>*>(target);
  for (std::size_t i = 0; i < n; ++i) out[i] = f(in[i]);
}

template <class S, class D>
void clamp_run(const std::byte* source, std::byte* target, std::size_t n) {
  constexpr S lo = IntAcceptedBounds<S, D>::lo;
  constexpr S hi = IntAcceptedBounds<S, D>::hi;
  transform_elements<S, D>(source, target, n, [](S x) {
    // Two independent selects, which the compiler recognises as max then min.
    const S above_lo = x < lo ? lo : x;
    return static_cast<D>(above_lo > hi ? hi : above_lo);
  });
}

// Keeps the low bits: x modulo 2^w read as D.
template <class S, class D>
void wrap_run(const std::byte* source, std::byte* target, std::size_t n) {
  transform_elements<S, D>(source, target, n, [](S x) { return static_cast<D>(x); });
}

// Converts whole blocks while none of their elements is out of range, and returns the index of
// the first element it did not write: n, or the start of the first block that holds a value
// outside. The range test is a reduction without early exit, so it vectorises too.
template <class S, class D>
std::size_t checked_prefix_run(const std::byte* source, std::byte* target, std::size_t n) {
  constexpr S lo = IntAcceptedBounds<S, D>::lo;
  constexpr S hi = IntAcceptedBounds<S, D>::hi;
  const Unaligned<S>* in = reinterpret_cast<const Unaligned<S>*>(source);
  Unaligned<D>* out = reinterpret_cast<Unaligned<D>*>(target);
  std::size_t start = 0;
  for (; start + kKernelBlock <= n; start += kKernelBlock) {
    // Accumulated in an integer as wide as S: the vectoriser handles that reduction, not a bool's.
    std::make_unsigned_t<S> outside = 0;
    for (std::size_t j = start; j < start + kKernelBlock; ++j) outside |= (in[j] < lo) | (in[j] > hi);
    if (outside != 0) break;
    for (std::size_t j = start; j < start + kKernelBlock; ++j) out[j] = static_cast<D>(in[j]);
  }
  return start;
}

}  // namespace tessaline::TESSALINE_KERNEL_LEVEL

#define TESSALINE_KERNEL_INSTANTIATE(S, D)                                                                   \
  template void tessaline::TESSALINE_KERNEL_LEVEL::clamp_run<tessaline::S, tessaline::D>(const std::byte*, \
                                                                                          std::byte*, std::size_t); \
  template void tessaline::TESSALINE_KERNEL_LEVEL::wrap_run<tessaline::S, tessaline::D>(const std::byte*,  \
                                                                                         std::byte*, std::size_t); \
  template std::size_t tessaline::TESSALINE_KERNEL_LEVEL::checked_prefix_run<tessaline::S, tessaline::D>(      \
      const std::byte*, std::byte*, std::size_t);
TESSALINE_PAIRS(II, Engine, TESSALINE_KERNEL_INSTANTIATE)
#undef TESSALINE_KERNEL_INSTANTIATE
