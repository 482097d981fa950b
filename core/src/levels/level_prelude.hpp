// What every level's loops use, compiled into each level's namespace. Deliberately without
// #pragma once: each level's unit includes it inside its own namespace, and so does every body
// that uses it (see level_unit.hpp).
#if !defined(TESSALINE_LEVEL_PRELUDE)
#define TESSALINE_LEVEL_PRELUDE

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

// Every entry point of level code holds an UpperStateGuard. Code after it may be SSE code (the
// caller's, the interpreter's, a float16 loop in software), and a processor whose upper YMM
// state is still in use pays a transition on every SSE instruction until the next VZEROUPPER.
// The compiler inserts one where it sees 256-bit registers live at a return, but not after an
// instruction that writes only the lower half of the register it converts from (VCVTPD2PS ymm to
// xmm): the upper halves read as zero, yet the state stays in use. So every way out clears it.
// Portable code has no upper state to clear, and its guard does nothing.
struct UpperStateGuard {
  UpperStateGuard() = default;
  UpperStateGuard(const UpperStateGuard&) = delete;
  UpperStateGuard& operator=(const UpperStateGuard&) = delete;
#if defined(__AVX__)
  ~UpperStateGuard() { _mm256_zeroupper(); }
#else
  ~UpperStateGuard() {}  // user-provided, so that an unused guard draws no warning
#endif
};

#endif  // TESSALINE_LEVEL_PRELUDE
