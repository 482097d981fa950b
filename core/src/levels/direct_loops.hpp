// The widening loops of the direct pairs. Deliberately without include guard: each level's unit
// includes it inside its own namespace (see level_unit.hpp).
//
// Every value of S is a value of D, so the conversion is exact.
template <class S, class D>
LoopEnd widen(const std::byte* source, std::byte* target, std::size_t n) {
  const UpperStateGuard upper_state;
  const Unaligned<S>* in = reinterpret_cast<const Unaligned<S>*>(source);
  Unaligned<D>* out = reinterpret_cast<Unaligned<D>*>(target);
  for (std::size_t i = 0; i < n; ++i) out[i] = static_cast<D>(in[i]);
  return {n, LoopStop::Done};
}

// The instance of one pair, for the units' instantiation lists (inside their namespace).
#define TESSALINE_DIRECT_INSTANCES(S, D) template LoopEnd widen<S, D>(const std::byte*, std::byte*, std::size_t);
