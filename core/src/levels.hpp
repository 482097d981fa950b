#pragma once
// The instruction levels the engine compiles its loops for, and the choice among them. Each
// level is a unit (or a few) under core/src/simd/ compiled with its own flags; a conversion picks
// its loop from a LevelTable once per run, so no loop carries a feature test.
#include <cstdint>

namespace tessaline {

enum class Level : std::uint8_t {
  Generic,  // portable x86-64 (SSE2)
  Avx,      // AVX without the rest of x86-64-v3
  Avx2,     // the x86-64-v3 level: AVX2, FMA, BMI1/2, LZCNT and the rest
};

// The best level this processor offers, worked out on first use from the feature record and
// kept (one store of the answer; racing first uses store the same value).
Level cpu_level();

// Whether F16C is usable. The avx2 units are compiled for x86-64-v3, which lets them use F16C
// inline, but the level test does not ask for F16C, so float16 loops of those units need both.
bool cpu_has_f16c();

// One loop (or kernel) per level. An entry may be nullptr where a level has no loop of its own;
// the choice then falls to the next lower level that has one.
template <class Fn>
struct LevelTable {
  Fn generic = nullptr;
  Fn avx = nullptr;
  Fn avx2 = nullptr;

  Fn pick() const { return pick_at(cpu_level()); }

  // For float16 loops: the avx2 entry only when F16C is present too.
  Fn pick_with_f16c() const {
    const Level level = cpu_level();
    return pick_at(level == Level::Avx2 && !cpu_has_f16c() ? Level::Avx : level);
  }

  Fn pick_at(Level level) const {
    if (level == Level::Avx2 && avx2 != nullptr) return avx2;
    if (level != Level::Generic && avx != nullptr) return avx;
    return generic;
  }
};

}  // namespace tessaline
