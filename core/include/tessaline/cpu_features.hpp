#pragma once
// What the processor offers, detected once per process.
#include <cstdint>

namespace tessaline {

struct CpuFeatures {
  bool sse3 = false;
  bool ssse3 = false;
  bool sse4_1 = false;
  bool sse4_2 = false;
  bool popcnt = false;
  bool avx = false;   // counts only with OS-enabled SSE and AVX register state
  bool avx2 = false;  // likewise
  bool bmi1 = false;
  bool bmi2 = false;
  bool fma = false;  // likewise
  bool lzcnt = false;
  bool f16c = false;  // likewise

  // The x86-64-v3 level: exactly these eleven features, nothing else asked for.
  bool x86_64_v3() const {
    return sse3 && ssse3 && sse4_1 && sse4_2 && popcnt && avx && avx2 && bmi1 && bmi2 && fma && lzcnt;
  }
};

// The process-wide record: detected on first use and published by one store, so two first
// uses at once both compute and store the same answer and no lock is needed.
CpuFeatures cpu_features();

// A fresh detection, bypassing the cache (for tests and diagnostics).
CpuFeatures detect_cpu_features();

}  // namespace tessaline
