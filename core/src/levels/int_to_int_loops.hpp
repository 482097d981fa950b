// The empty-map loops of the integer-to-integer conversion. Deliberately without include guard:
// each level's unit includes it inside its own namespace (see level_unit.hpp).

inline constexpr std::size_t kIntBlock = 64;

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
  transform_elements<S, D>(source, target, n, [](S x) {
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

// The instances of one pair, for the units' instantiation lists (inside their namespace).
#define TESSALINE_INT_TO_INT_INSTANCES(S, D)                                   \
  template LoopEnd int_clamp<S, D>(const std::byte*, std::byte*, std::size_t); \
  template LoopEnd int_wrap<S, D>(const std::byte*, std::byte*, std::size_t);  \
  template LoopEnd int_checked<S, D>(const std::byte*, std::byte*, std::size_t);
