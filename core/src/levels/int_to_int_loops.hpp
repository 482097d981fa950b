// The loops of the integer-to-integer conversion. Deliberately without #pragma once: each level's
// unit includes it inside its own namespace (see level_unit.hpp). Where the level's LevelTraits
// (levels/<level>/traits.hpp) says that they take a pair, the loops call the level's own
// narrow_mapped_blocks<S, D, Rule, Entries> (kHasNarrowMappedBlocks<S, D>: the pair with a map)
// and clamp_blocks<S, D> (kHasClampBlocks<S, D>: the whole blocks of its clamp), declared here and
// defined, written out with intrinsics, by the level's unit (avx2/int_to_int.cpp) in its unnamed
// namespace.
#if !defined(TESSALINE_INT_TO_INT_LOOPS)
#define TESSALINE_INT_TO_INT_LOOPS

#include "levels/level_prelude.hpp"
#include "levels/map_blend.hpp"

namespace {

template <class S, class D, RangeRule Rule, std::size_t Entries>
std::size_t narrow_mapped_blocks(const std::byte* source, std::byte* target, std::size_t n,
                                 const BlockMapOf<S, D>& map);
template <class S, class D>
std::size_t clamp_blocks(const std::byte* source, std::byte* target, std::size_t n);

}  // namespace

// f applied to each element, in index order.
template <class S, class D, class F>
inline void transform_elements(const std::byte* source, std::byte* target, std::size_t n, F f) {
  const Unaligned<S>* in = reinterpret_cast<const Unaligned<S>*>(source);
  Unaligned<D>* out = reinterpret_cast<Unaligned<D>*>(target);
  for (std::size_t i = 0; i < n; ++i) out[i] = f(in[i]);
}

template <class S, class D>
LoopEnd int_clamp(const std::byte* source, std::byte* target, std::size_t n) {
  const UpperStateGuard upper_state;
  constexpr S lo = TargetRange<D, S>::lo;
  constexpr S hi = TargetRange<D, S>::hi;
  // Two independent selects, which the compiler recognises as max then min; passed as a lambda,
  // since written straight into the loop they are first merged into a branch and vectorise as
  // compares and blends, at half the speed.
  std::size_t done = 0;
  if constexpr (LevelTraits::kHasClampBlocks<S, D>) done = clamp_blocks<S, D>(source, target, n);
  transform_elements<S, D>(source + done * sizeof(S), target + done * sizeof(D), n - done, [](S x) {
    const S above_lo = x < lo ? lo : x;
    return static_cast<D>(above_lo > hi ? hi : above_lo);
  });
  return {n, LoopStop::Done};
}

// Keeps the low bits: x modulo 2^w read as D.
template <class S, class D>
LoopEnd int_wrap(const std::byte* source, std::byte* target, std::size_t n) {
  const UpperStateGuard upper_state;
  transform_elements<S, D>(source, target, n, [](S x) { return static_cast<D>(x); });
  return {n, LoopStop::Done};
}

// The range test is a reduction without early exit, so it vectorises too.
template <class S, class D>
LoopEnd int_checked(const std::byte* source, std::byte* target, std::size_t n) {
  const UpperStateGuard upper_state;
  constexpr S lo = TargetRange<D, S>::lo;
  constexpr S hi = TargetRange<D, S>::hi;
  const Unaligned<S>* in = reinterpret_cast<const Unaligned<S>*>(source);
  Unaligned<D>* out = reinterpret_cast<Unaligned<D>*>(target);
  std::size_t start = 0;
  for (; start + kIntBlock <= n; start += kIntBlock) {
    // Accumulated in an integer as wide as S: the vectoriser handles that reduction, not a bool's.
    std::make_unsigned_t<S> outside = 0;
    for (std::size_t j = start; j < start + kIntBlock; ++j) outside |= (in[j] < lo) | (in[j] > hi);
    if (outside != 0) break;
    for (std::size_t j = start; j < start + kIntBlock; ++j) out[j] = static_cast<D>(in[j]);
  }
  return {start, start == n ? LoopStop::Done : LoopStop::Left};
}

// With a short map, any rule: whole blocks, each converted, then the map's targets blended in;
// under Check, Left at the first block holding an element outside D that the map does not take
// (and at the last, partial block).
template <class S, class D, RangeRule Rule, std::size_t Entries>
LoopEnd int_mapped(const std::byte* source, std::byte* target, std::size_t n, const BlockMapOf<S, D>& map_of_run) {
  const UpperStateGuard upper_state;
  if constexpr (LevelTraits::kHasNarrowMappedBlocks<S, D>) {
    const std::size_t done = narrow_mapped_blocks<S, D, Rule, Entries>(source, target, n, map_of_run);
    return {done, done == n ? LoopStop::Done : LoopStop::Left};
  }
  constexpr S lo = TargetRange<D, S>::lo;
  constexpr S hi = TargetRange<D, S>::hi;
  using M = std::make_unsigned_t<S>;
  // The lane's integer: as wide as the wider of S and D, with D's signedness, so it holds every
  // value of D and the block is blended in the width its elements are compared in.
  using Y =
      std::conditional_t<(sizeof(S) > sizeof(D)),
                         std::conditional_t<std::is_signed_v<D>, std::make_signed_t<S>, std::make_unsigned_t<S>>, D>;
  const BlockMapOf<S, D> map = map_of_run;  // a copy no store can reach: its entries stay in registers
  std::size_t start = 0;
  for (; start + kIntBlock <= n; start += kIntBlock) {
    D out[kIntBlock];
    M outside = 0;
    for (std::size_t j = 0; j < kIntBlock; ++j) {
      const S x = load_element<S>(source, start + j);
      Y y;
      M lane_outside = 0;
      if constexpr (Rule == RangeRule::Clamp) {
        const S above_lo = x < lo ? lo : x;
        y = static_cast<Y>(above_lo > hi ? hi : above_lo);  // a value of D
      } else if constexpr (Rule == RangeRule::Wrap) {
        y = static_cast<Y>(static_cast<D>(x));  // the low bits
      } else {
        y = static_cast<Y>(x);  // stored only where it is a value of D
        lane_outside = (x < lo) | (x > hi);
      }
      const M hit = map_lane<M, Entries>(map, x, y);
      outside |= lane_outside & (hit ^ 1);
      out[j] = static_cast<D>(y);
    }
    if (outside != 0) break;
    __builtin_memcpy(target + start * sizeof(D), out, sizeof out);
  }
  return {start, start == n ? LoopStop::Done : LoopStop::Left};
}

// The instances of one pair, for the units' instantiation lists (inside their namespace).
#define TESSALINE_INT_TO_INT_INSTANCES(S, D)                                     \
  template LoopEnd int_clamp<S, D>(const std::byte*, std::byte*, std::size_t);   \
  template LoopEnd int_wrap<S, D>(const std::byte*, std::byte*, std::size_t);    \
  template LoopEnd int_checked<S, D>(const std::byte*, std::byte*, std::size_t); \
  TESSALINE_INT_MAPPED_INSTANCES(S, D, 1)                                        \
  TESSALINE_INT_MAPPED_INSTANCES(S, D, kBlockMapEntries)
#define TESSALINE_INT_MAPPED_INSTANCES(S, D, ENTRIES) TESSALINE_RANGE_RULES(TESSALINE_INT_MAPPED_RULE, S, D, ENTRIES)
#define TESSALINE_INT_MAPPED_RULE(S, D, ENTRIES, RULE)                                                   \
  template LoopEnd int_mapped<S, D, RangeRule::RULE, ENTRIES>(const std::byte*, std::byte*, std::size_t, \
                                                              const BlockMapOf<S, D>&);
// Every loop of the body, for the unit that compiles it at a level.
#define TESSALINE_INT_TO_INT_UNIT_INSTANCES TESSALINE_PAIRS(II, Engine, TESSALINE_INT_TO_INT_INSTANCES)

#endif  // TESSALINE_INT_TO_INT_LOOPS
