// The fast paths' element loop, which every level's kernels share: the portable level's kernels
// are this loop, and a vector level's take their tails by it. Deliberately without #pragma once:
// each level's unit includes it inside its own namespace (see level_unit.hpp).
#if !defined(TESSALINE_FAST_PATH_ELEMENTS)
#define TESSALINE_FAST_PATH_ELEMENTS

#include "rules/rounding.hpp"
#include "levels/level_prelude.hpp"

namespace fast_path_loop {

// Elements [begin, end), one at a time, each handled completely before the next. The range test
// is on the rounded value; the dispatcher names the element itself.
template <class S, class D, RangeRule Rule, RoundingMode::Value Mode>
LoopEnd convert_elements(const std::byte* source, std::byte* target, std::size_t begin, std::size_t end) {
  constexpr S lo = TargetRange<D, S>::lo;
  constexpr S hi = TargetRange<D, S>::hi;
  for (std::size_t i = begin; i < end; ++i) {
    const S x = load_element<S>(source, i);
    if (x != x) return {i, LoopStop::NotANumber};
    S r = round_integral<Mode>(x);
    if constexpr (Rule == RangeRule::Check) {
      if (r < lo || r > hi) return {i, LoopStop::OutOfRange};
    } else {
      static_assert(Rule == RangeRule::Clamp);
      // Infinities clamp like any other value; -0 stays inside and stores 0.
      r = r < lo ? lo : r;
      r = r > hi ? hi : r;
    }
    store_element<D>(target, i, static_cast<D>(r));
  }
  return {end, LoopStop::Done};
}

}  // namespace fast_path_loop

// The instances of one level (inside its namespace): the four modes of the rounding field, so
// every mode but nearest-away, which never reaches a fast path.
#define TESSALINE_FAST_PATH_MODE(KERNEL, MODE) \
  template LoopEnd KERNEL<RoundingMode::MODE>(const std::byte*, std::byte*, std::size_t);
#define TESSALINE_FAST_PATH_INSTANCES(KERNEL) TESSALINE_ROUNDING_FIELD_MODES(TESSALINE_FAST_PATH_MODE, KERNEL)

#endif  // TESSALINE_FAST_PATH_ELEMENTS
