#pragma once
// The conversion step of a direct pair: every value of S has its value in D, so the driver
// converts by itself, applying the scalar map and then the plain conversion. No mode, no failure.
#include <algorithm>
#include <cstddef>
#include <cstring>
#include <type_traits>
#include <utility>

#include "tessaline/cast_error.hpp"
#include "tessaline/runs.hpp"
#include "tessaline/scalar_map.hpp"

namespace quintrel {

// The plain conversion of an empty map, in fixed-size blocks: a loop of known trip count over
// local arrays is one the compiler vectorises at -O2 without alias checks or an epilogue;
// the last partial block goes element by element.
template <class S, class D>
void widen_run(tessaline::SourceRun<S> source, tessaline::TargetRun<D> target, std::size_t n) {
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

template <class S, class D>
class DirectConversion {
 public:
  template <class Modes>
  DirectConversion(tessaline::ScalarMap<S, D> map, Modes) : map_(std::move(map)) {}

  // The identity block copy is a memmove, exact for any overlap.
  bool tolerates_overlap() const { return std::is_same_v<S, D> && map_.empty(); }

  tessaline::CastResult operator()(tessaline::SourceRun<S> source, tessaline::TargetRun<D> target) const {
    const std::size_t n = std::min(source.size(), target.size());
    if (n == 0) return std::nullopt;
    if (map_.empty()) {
      if constexpr (std::is_same_v<S, D>) {
        std::memmove(target.bytes(), source.bytes(), n * sizeof(S));
      } else {
        widen_run(source, target, n);
      }
      return std::nullopt;
    }
    for (std::size_t i = 0; i < n; ++i) {
      const S x = source[i];
      if (const auto* entry = tessaline::find_entry(map_, x)) {
        target.store(i, entry->target);
      } else {
        target.store(i, static_cast<D>(x));
      }
    }
    return std::nullopt;
  }

 private:
  tessaline::ScalarMap<S, D> map_;
};

}  // namespace quintrel
