#pragma once
// The instruction levels the engine compiles its loops for, and the choice among them. Each
// level's code lives in a namespace of its own (generic, avx, avx2, and f16c for the float16
// conversions), compiled in units with that level's flags; a conversion picks its loop from a
// table once per run, so no loop carries a feature test.
#include <cstddef>
#include <cstdint>

#include "rules/block_map.hpp"

namespace tessaline {

enum class Level : std::uint8_t {
  Generic,  // portable x86-64 (SSE2)
  Avx,      // AVX without the rest of x86-64-v3
  Avx2,     // the x86-64-v3 level: AVX2, FMA, BMI1/2, LZCNT and the rest
};

// The level the loops run at: the best this processor offers, or a lower one named by the
// environment variable TESSALINE_LEVEL ("generic", "avx", "x86-64-v3"), so that tests can run every
// level end to end on one machine. Worked out once, on first use, and kept.
Level cpu_level();

// The level's one name, as TESSALINE_LEVEL spells it ("x86-64-v3" for Level::Avx2).
const char* level_name(Level level);

// Whether float16 is converted by F16C: the processor has it and the level is AVX or higher
// (F16C instructions are VEX-encoded). "generic" therefore also means software float16.
bool cpu_has_f16c();

// Where a level loop stopped, in the one shape every loop shares: it converts up to n elements in
// index order and returns the index of the first element it did not write, with the reason.
enum class LoopStop : std::uint8_t {
  Done,        // index == n
  Left,        // the elements from index on are for the element rule (a block it does not take)
  NotANumber,  // the element at index is a NaN that fails the conversion
  OutOfRange,  // the element at index is outside the target's range
};

struct LoopEnd {
  std::size_t index;
  LoopStop stop;
};

using Loop = LoopEnd (*)(const std::byte* source, std::byte* target, std::size_t n);

// The same shape with a short scalar map (block_map.hpp).
template <class S, class D>
using MappedLoop = LoopEnd (*)(const std::byte* source, std::byte* target, std::size_t n, const BlockMapOf<S, D>& map);

// One loop per level. An entry may be nullptr where a level has no loop of its own; the choice
// then falls to the next lower level that has one.
template <class F>
struct LevelChoice {
  F generic = nullptr;
  F avx = nullptr;
  F avx2 = nullptr;

  F pick() const { return pick_at(cpu_level()); }

  // For loops whose avx2 entry also uses F16C: that entry only when F16C is present too.
  F pick_with_f16c() const {
    const Level level = cpu_level();
    return pick_at(level == Level::Avx2 && !cpu_has_f16c() ? Level::Avx : level);
  }

  F pick_at(Level level) const {
    if (level == Level::Avx2 && avx2 != nullptr) return avx2;
    if (level != Level::Generic && avx != nullptr) return avx;
    return generic;
  }
};

using LevelTable = LevelChoice<Loop>;
template <class S, class D>
using MappedLevelTable = LevelChoice<MappedLoop<S, D>>;

// A float16 loop: the software body, or F16C.
struct Float16Table {
  Loop soft = nullptr;
  Loop f16c = nullptr;

  Loop pick() const { return cpu_has_f16c() ? f16c : soft; }
};

}  // namespace tessaline
