// The widening loops of the direct pairs. Deliberately without #pragma once: each level's unit
// includes it inside its own namespace (see level_unit.hpp).
//
// Every value of S is a value of D, so the conversion is exact.
#if !defined(TESSALINE_DIRECT_LOOPS)
#define TESSALINE_DIRECT_LOOPS

#include "levels/level_prelude.hpp"
#include "levels/map_blend.hpp"

template <class S, class D>
LoopEnd widen(const std::byte* source, std::byte* target, std::size_t n) {
  const UpperStateGuard upper_state;
  const Unaligned<S>* in = reinterpret_cast<const Unaligned<S>*>(source);
  Unaligned<D>* out = reinterpret_cast<Unaligned<D>*>(target);
  for (std::size_t i = 0; i < n; ++i) out[i] = static_cast<D>(in[i]);
  return {n, LoopStop::Done};
}

// With a short map (identities included): whole blocks, each first tested for an element the
// map takes, in the source's width; a block without one (the common case) is widened plainly, the
// others converted and the map's targets blended in. Left at the last, partial block. Each
// element is read before it is written, so a target that coincides with its source is converted
// correctly.
template <class S, class D, std::size_t Entries>
LoopEnd widen_mapped(const std::byte* source, std::byte* target, std::size_t n, const BlockMapOf<S, D>& map_of_run) {
  const UpperStateGuard upper_state;
  using K = MapKey<S>;
  using T = MapBits<D>;
  using M = std::conditional_t<sizeof(K) == 8, std::uint64_t, std::uint32_t>;
  const BlockMapOf<S, D> map = map_of_run;  // a copy no store can reach: its entries stay in registers
  const Unaligned<S>* in = reinterpret_cast<const Unaligned<S>*>(source);
  Unaligned<D>* plain = reinterpret_cast<Unaligned<D>*>(target);
  std::size_t start = 0;
  if constexpr (std::is_integral_v<K> && sizeof(K) == 1 && sizeof(T) == 1) {
    // An 8-bit identity: the entries' targets selected lane by lane in bytes, which costs no more
    // than the test for a hit, and a byte source hits an entry in most blocks. Each entry is
    // selected into the lane itself: map_lane's pick among the entries, then one blend, costs up
    // to a fifth more here.
    for (; start + kDirectBlock <= n; start += kDirectBlock) {
      T out[kDirectBlock];
      for (std::size_t j = 0; j < kDirectBlock; ++j) {
        const K x = load_element<S>(source, start + j);
        T y = static_cast<T>(x);
        for (std::size_t e = Entries; e-- > 0;) {
          const T hit = static_cast<T>(-static_cast<T>(x == map.sources[e]));
          y = static_cast<T>((y & ~hit) | (map.targets[e] & hit));
        }
        out[j] = y;
      }
      __builtin_memcpy(target + start * sizeof(D), out, sizeof out);
    }
    return {start, start == n ? LoopStop::Done : LoopStop::Left};
  }
  for (; start + kDirectBlock <= n; start += kDirectBlock) {
    if (!map_hits_any<Entries, kDirectBlock, S>(map, in + start)) {
      for (std::size_t j = start; j < start + kDirectBlock; ++j) plain[j] = static_cast<D>(in[j]);
      continue;
    }
    T out[kDirectBlock];
    for (std::size_t j = 0; j < kDirectBlock; ++j) {
      const K x = load_element<S>(source, start + j);
      T y = to_map_bits<T>(static_cast<D>(x));
      map_lane<M, Entries>(map, x, y);
      out[j] = y;
    }
    __builtin_memcpy(target + start * sizeof(D), out, sizeof out);
  }
  return {start, start == n ? LoopStop::Done : LoopStop::Left};
}

// The instances of one pair, for the units' instantiation lists (inside their namespace).
#define TESSALINE_DIRECT_INSTANCES(S, D)                                                                      \
  template LoopEnd widen<S, D>(const std::byte*, std::byte*, std::size_t);                                    \
  template LoopEnd widen_mapped<S, D, 1>(const std::byte*, std::byte*, std::size_t, const BlockMapOf<S, D>&); \
  template LoopEnd widen_mapped<S, D, kBlockMapEntries>(const std::byte*, std::byte*, std::size_t,            \
                                                        const BlockMapOf<S, D>&);
// Every loop of the body, for the unit that compiles it at a level.
#define TESSALINE_DIRECT_UNIT_INSTANCES TESSALINE_PAIRS(Any, Direct, TESSALINE_DIRECT_INSTANCES)

#endif  // TESSALINE_DIRECT_LOOPS
