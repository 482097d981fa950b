// What every level's loops use, compiled into each level's namespace: element access, the
// prefetch ahead of a block, and the level's ops. Deliberately without
// #pragma once: each level's unit includes it inside its own namespace, and so does every body
// that uses it (see level_unit.hpp).
#if !defined(TESSALINE_LEVEL_PRELUDE)
#define TESSALINE_LEVEL_PRELUDE

// The level's vocabulary, UpperStateGuard among it, which every entry point of level code holds.
#include TESSALINE_LEVEL_OPS

// Elements at any byte address, read and written through memcpy, which the compiler turns into
// plain unaligned loads and stores.
template <class T>
inline T load_element(const std::byte* run, std::size_t i) {
  T v;
  __builtin_memcpy(&v, run + i * sizeof(T), sizeof(T));
  return v;
}

template <class T>
inline void store_element(std::byte* run, std::size_t i, T v) {
  __builtin_memcpy(run + i * sizeof(T), &v, sizeof(T));
}

// How far ahead of its block a loop asks for its source, in bytes. Without it the loads of the
// next blocks wait behind this block's arithmetic in the processor's window, and runs that are
// not in the caches convert well below the memory's speed.
inline constexpr std::size_t kAheadBytes = 2048;

// Asks for the run's bytes kAheadBytes beyond the block at `offset`, as long as they lie inside
// the run (a prefetch never faults, but one beyond the run is wasted).
inline void prefetch_ahead(const std::byte* run, std::size_t offset, std::size_t block_bytes, std::size_t run_bytes) {
  if (offset + block_bytes + kAheadBytes > run_bytes) return;
  for (std::size_t k = 0; k < block_bytes; k += 64) __builtin_prefetch(run + offset + kAheadBytes + k);
}

#endif  // TESSALINE_LEVEL_PRELUDE
