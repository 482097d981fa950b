#pragma once
// Element-wise loops over runs, shaped so the compiler vectorises them. The runs are byte
// pointers that may alias, so a direct loop gets a run-time overlap check and often stays
// scalar; staging fixed-size blocks through local arrays lets the vectoriser see two
// independent arrays of known length, and costs one extra pass through L1.
#include <cstddef>
#include <cstring>

#include "tessaline/runs.hpp"

namespace tessaline {

inline constexpr std::size_t kTransformBlock = 64;

// target[i] = f(source[i]) for i < n. Each block is read whole before it is written, so a
// source and target over the very same memory give the element-by-element result.
template <class S, class D, class F>
inline void transform_run(SourceRun<S> source, TargetRun<D> target, std::size_t n, F f) {
  std::size_t i = 0;
  for (; i + kTransformBlock <= n; i += kTransformBlock) {
    S in[kTransformBlock];
    D out[kTransformBlock];
    std::memcpy(in, source.bytes() + i * sizeof(S), sizeof in);
    for (std::size_t j = 0; j < kTransformBlock; ++j) out[j] = f(in[j]);
    std::memcpy(target.bytes() + i * sizeof(D), out, sizeof out);
  }
  for (; i < n; ++i) target.store(i, f(source[i]));
}

}  // namespace tessaline
