// The scalar map applied to one lane of a block, in plain C++ for the vectoriser (the x86-64-v3
// loops written out with intrinsics take MapLanes, avx2/ops.hpp). Deliberately without #pragma
// once: each body that uses it includes it inside its level's namespace (see level_unit.hpp).
//
// The entries are taken last to first, each blending its target in where its source equals the
// element, so the first matching entry is the one that stays; IEEE equality makes -0 match +0.
// Every entry is tested on every lane, with no early exit, so the loops vectorise.
#if !defined(TESSALINE_MAP_BLEND)
#define TESSALINE_MAP_BLEND

// y: the lane's converted value as target bits, or for an integer target as an integer Y at least
// as wide and of the same signedness, which holds every target exactly (blending in the width the
// block is converted in spares the vectoriser a narrowing of every mask); returns 1 when the map
// took the lane, else 0, in the width M of the loop's reductions. The entries first pick the
// target among themselves, and one blend by bit masks puts it into y: a select between y and a
// target the compiler turns into a branch around the conversion, which keeps the loop from
// vectorising. Only the first Entries entries are tested (the rest are padding).
template <class M, std::size_t Entries, class K, class T, class Y>
inline M map_lane(const BlockMap<K, T>& map, K x, Y& y) {
  static_assert(Entries >= 1 && Entries <= kBlockMapEntries);
  static_assert(std::is_integral_v<Y> && sizeof(Y) >= sizeof(T));
  using U = std::make_unsigned_t<Y>;
  U picked = 0;
  M hit = 0;
  for (std::size_t e = Entries; e-- > 0;) {
    const bool equal = x == map.sources[e];
    picked = equal ? static_cast<U>(static_cast<Y>(map.targets[e])) : picked;
    hit |= static_cast<M>(equal);
  }
  if constexpr (!std::is_integral_v<K>) {
    const bool nan = map.has_nan & (x != x);
    picked = nan ? static_cast<U>(static_cast<Y>(map.nan_target)) : picked;
    hit |= static_cast<M>(nan);
  }
  const U mask = static_cast<U>(U{0} - static_cast<U>(hit));
  y = static_cast<Y>((static_cast<U>(y) & static_cast<U>(~mask)) | (picked & mask));
  return hit;
}

// Whether the map takes any of the block's Count elements at x: every entry compared with
// every element in the source's own width, reduced without early exit, so it vectorises as
// compares and ORs; a block without a hit then needs no blend at all. H: an unsigned integer as
// wide as K, the width the vectoriser reduces comparisons of K in.
template <std::size_t Entries, std::size_t Count, class X, class K, class T>
inline bool map_hits_any(const BlockMap<K, T>& map, const Unaligned<X>* x) {
  static_assert(Entries >= 1 && Entries <= kBlockMapEntries);
  using H = std::conditional_t<sizeof(K) == 1, std::uint8_t,
                               std::conditional_t<sizeof(K) == 2, std::uint16_t,
                                                  std::conditional_t<sizeof(K) == 4, std::uint32_t, std::uint64_t>>>;
  H hits = 0;
  for (std::size_t j = 0; j < Count; ++j) {
    const K v = x[j];
    for (std::size_t e = 0; e < Entries; ++e) hits |= static_cast<H>(v == map.sources[e]);
    if constexpr (!std::is_integral_v<K>) hits |= static_cast<H>(map.has_nan & (v != v));
  }
  return hits != 0;
}

// The same for a target whose every value the loop's floating type V holds exactly, before the
// range rule: a lane the map takes has its rounded value v replaced by the entry's target as a V,
// which every later step then treats as a value that converts plainly, so no mask needs narrowing
// and none reaches the block's leave test.
template <std::size_t Entries, class K, class T, class V>
inline void map_value(const BlockMap<K, T>& map, K x, V& v) {
  static_assert(Entries >= 1 && Entries <= kBlockMapEntries);
  using U = std::conditional_t<sizeof(V) == 4, std::uint32_t, std::uint64_t>;
  U picked = 0;
  U hit = 0;
  for (std::size_t e = Entries; e-- > 0;) {
    const bool equal = x == map.sources[e];
    picked = equal ? __builtin_bit_cast(U, static_cast<V>(map.targets[e])) : picked;
    hit |= static_cast<U>(equal);
  }
  if constexpr (!std::is_integral_v<K>) {
    const bool nan = map.has_nan & (x != x);
    picked = nan ? __builtin_bit_cast(U, static_cast<V>(map.nan_target)) : picked;
    hit |= static_cast<U>(nan);
  }
  const U mask = U{0} - hit;
  v = __builtin_bit_cast(V, (__builtin_bit_cast(U, v) & ~mask) | (picked & mask));
}

// A value of an element type as the map's target bits, and back.
template <class T, class V>
inline T to_map_bits(V v) {
  static_assert(sizeof(T) == sizeof(V));
  return __builtin_bit_cast(T, v);
}

#endif  // TESSALINE_MAP_BLEND
