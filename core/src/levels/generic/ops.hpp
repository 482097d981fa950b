// The portable level's vocabulary: what the loop bodies take from a level's ops, in its portable
// form, for code compiled for baseline x86-64. Deliberately without #pragma once: each unit
// includes it inside its own level's namespace (see level_unit.hpp).
#if !defined(TESSALINE_GENERIC_OPS)
#define TESSALINE_GENERIC_OPS

// Every entry point of level code holds an UpperStateGuard (the vector levels' clears the upper
// register state on every way out, avx/common_ops.hpp). Portable code has no upper state to
// clear, and its guard does nothing.
struct UpperStateGuard {
  UpperStateGuard() = default;
  UpperStateGuard(const UpperStateGuard&) = delete;
  UpperStateGuard& operator=(const UpperStateGuard&) = delete;
  ~UpperStateGuard() {}  // user-provided, so that an unused guard draws no warning
};

#endif  // TESSALINE_GENERIC_OPS
