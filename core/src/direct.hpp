#pragma once
// The direct pairs: identity copies and widenings that lose nothing. The map rule comes first;
// every other element keeps its value, so no mode is read and nothing fails.
#include <algorithm>
#include <cstddef>
#include <cstring>
#include <type_traits>

#include "tessaline/convert.hpp"
#include "tessaline/scalar_map.hpp"

namespace tessaline {
namespace direct_detail {

// The plain widening of an empty map, in fixed-size blocks: a loop of known trip count over
// local arrays is one the compiler vectorises without alias checks or an epilogue; the last
// partial block goes element by element.
template <class S, class D>
void widen_run(SourceRun<S> source, TargetRun<D> target, std::size_t n) {
  constexpr std::size_t block = 32;
  std::size_t i = 0;
  for (; i + block <= n; i += block) {
    S in[block];
    D out[block];
    std::memcpy(in, source.bytes() + i * sizeof(S), sizeof in);
    for (std::size_t j = 0; j < block; ++j) out[j] = static_cast<D>(in[j]);
    std::memcpy(target.bytes() + i * sizeof(D), out, sizeof out);
  }
  for (; i < n; ++i) target.store(i, static_cast<D>(source[i]));
}

}  // namespace direct_detail

template <Element S, Element D>
CastResult convert_direct(SourceRun<S> source, TargetRun<D> target, const CastOptions<S, D>& options) {
  static_assert(PairInfo<S, D>::kind == Kind::Direct);
  const std::size_t n = std::min(source.size(), target.size());
  if (n == 0) return std::nullopt;
  const ScalarMap<S, D>& map = options.scalar_map;
  if (map.empty()) {
    if constexpr (std::is_same_v<S, D>) {
      std::memmove(target.bytes(), source.bytes(), n * sizeof(S));
    } else {
      direct_detail::widen_run(source, target, n);
    }
    return std::nullopt;
  }
  // A hit stores the entry's target bits unchanged (a NaN target keeps its payload).
  for (std::size_t i = 0; i < n; ++i) {
    const S x = source[i];
    if (const MapEntry<S, D>* entry = find_entry(map, x)) {
      target.store(i, entry->target);
    } else {
      target.store(i, static_cast<D>(x));
    }
  }
  return std::nullopt;
}

}  // namespace tessaline
