#pragma once
// The instruction levels the engine compiles its loops for, and the choice among them. Each
// level's code lives in a namespace of its own (generic, avx, avx2, and f16c for the float16
// conversions), compiled in units with that level's flags; a conversion picks its loop from a
// table once per run, so no loop carries a feature test.
#include <cstddef>
#include <cstdint>

#include "levels/level_list.hpp"
#include "rules/block_map.hpp"
#include "tessaline/cpu_features.hpp"

namespace tessaline {

enum class Level : std::uint8_t {
#define TESSALINE_LEVEL_ENUMERATOR(ns, level, ...) level,
  TESSALINE_LEVEL_LIST(TESSALINE_LEVEL_ENUMERATOR)
#undef TESSALINE_LEVEL_ENUMERATOR
};

// How many levels the list has.
#define TESSALINE_LEVEL_ONE(...) +1
inline constexpr std::size_t kLevelCount = 0 TESSALINE_LEVEL_LIST(TESSALINE_LEVEL_ONE);
#undef TESSALINE_LEVEL_ONE

// The level the loops run at: the best this processor offers, or a lower one named by the
// environment variable TESSALINE_LEVEL ("generic", "avx", "x86-64-v3"), so that tests can run every
// level end to end on one machine. Worked out once, on first use, and kept.
Level cpu_level();

// The level's one name, as TESSALINE_LEVEL spells it ("x86-64-v3" for Level::Avx2).
const char* level_name(Level level);

// Whether a processor with these features runs the level's code.
bool level_runs_on(Level level, const CpuFeatures& features);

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

// What a table's entries need beyond their own level: nothing, or F16C as well (the float16
// loops by F16C at the levels above generic, whose entry in the table is the generic one).
enum class LevelKey : std::uint8_t {
  Plain,
  WithF16c,
};

// The level whose entry a table of that key takes in this process: cpu_level(), or for a table
// whose entries above generic need F16C, generic unless cpu_has_f16c().
Level chosen_level(LevelKey key);

// One loop per level, in the order of the list, each the level's own or, where it has none, the
// next lower level's; nullptr up to the first level that has one, for loops the lowest levels
// lack. Generated from the level list (TESSALINE_LEVEL_TABLE, TESSALINE_F16C_TABLE); a conversion
// picks its entry once per run, so no loop carries a feature test.
template <class F, LevelKey Key>
struct LevelTable {
  F at[kLevelCount];

  F pick() const { return at_level(chosen_level(Key)); }
  F at_level(Level level) const { return at[static_cast<std::size_t>(level)]; }
};

// The table of a braced list of one loop per level (as the macros below write it).
template <LevelKey Key, class F>
constexpr LevelTable<F, Key> level_table(const F (&at)[kLevelCount]) {
  LevelTable<F, Key> table{};
  for (std::size_t i = 0; i < kLevelCount; ++i) table.at[i] = at[i];
  return table;
}

// The table of a loop by its name: TESSALINE_LEVEL_TABLE(widen<S, D>) is one entry per level,
// {generic::widen<S, D>, avx::widen<S, D>, avx2::widen<S, D>}, where avx, which declares no widen,
// finds generic's through its using-directive. A level below any loop of that name declares it as
// a null pointer of the loop's type (kernels.hpp).
// Each entry is taken by unary plus, which makes a pointer of a function and keeps a null loop's
// pointer, so that the entries are of one type.
#define TESSALINE_LEVEL_TABLE_ENTRY(ns, level, name, needs, f16c_ns, flags, ...) +::tessaline::ns::__VA_ARGS__,
#define TESSALINE_LEVEL_TABLE(...)                                         \
  ::tessaline::level_table<::tessaline::LevelKey::Plain>(                 \
      {TESSALINE_LEVEL_LIST(TESSALINE_LEVEL_TABLE_ENTRY, __VA_ARGS__)})

// The same over the levels' F16C loops (the list's F16C column): TESSALINE_F16C_TABLE(f) is
// {generic::f, f16c::f, f16c::v3::f}, and its entry above generic is taken only where F16C
// converts float16. f16c::v3 nominates f16c, and f16c nominates avx (kernels.hpp), so an entry
// the F16C namespace lacks is f16c's, then avx's or generic's (never avx2's).
#define TESSALINE_F16C_TABLE_ENTRY(ns, level, name, needs, f16c_ns, flags, ...) \
  +::tessaline::f16c_ns::__VA_ARGS__,
#define TESSALINE_F16C_TABLE(...)                                          \
  ::tessaline::level_table<::tessaline::LevelKey::WithF16c>(              \
      {TESSALINE_LEVEL_LIST(TESSALINE_F16C_TABLE_ENTRY, __VA_ARGS__)})

}  // namespace tessaline
