#pragma once
// The empty-map run of a conversion that has block loops: whole blocks through the level's loop,
// picked once for the run; a block the loop leaves (and the last, partial one) element by element
// by the element rule, which reports a failing element after writing those before it; then on
// with the blocks.
#include <cstddef>

#include "conversions/map_first.hpp"
#include "levels/levels.hpp"

namespace tessaline {

template <class S, class D, class Rule>
CastResult convert_by_blocks(SourceRun<S> source, TargetRun<D> target, std::size_t n, Loop blocks, std::size_t block,
                             Rule rule) {
  std::size_t i = 0;
  while (i < n) {
    i += blocks(source.bytes() + i * sizeof(S), target.bytes() + i * sizeof(D), n - i).index;
    const std::size_t end = n - i < block ? n : i + block;
    if (CastResult error = convert_elements<false>(source, target, i, end, {}, rule)) return error;
    i = end;
  }
  return std::nullopt;
}

}  // namespace tessaline
