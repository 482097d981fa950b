#pragma once
// Which levels' loops the tests can call directly on this processor, whatever the dispatchers
// would pick (the tests call every level that runs here, not only the chosen one), and the loops
// of a production table as the tests walk them.
#include <vector>

#include "levels/levels.hpp"
#include "tessaline/cpu_features.hpp"

namespace tessaline::testing {

inline bool runs_here(Level level) { return level_runs_on(level, cpu_features()); }

// The f16c level's code needs AVX and F16C.
inline bool f16c_runs_here() {
  const CpuFeatures f = cpu_features();
  return f.avx && f.f16c;
}

// Every level of the list, lowest first.
inline std::vector<Level> all_levels() {
  std::vector<Level> levels;
  for (std::size_t i = 0; i < kLevelCount; ++i) levels.push_back(static_cast<Level>(i));
  return levels;
}

// One loop of a table, with the level whose entry it is.
template <class F>
struct TableEntry {
  Level level;
  const char* name;  // the level's name; "f16c" for an F16C table's entry above generic
  F loop;
};

// The loops of a production table that this processor runs, each once, lowest level first: an
// entry that repeats the one below it (a level without a loop of its own) is that lower loop,
// and a null entry (a level below every loop of the name) is no loop. Above generic, an F16C
// table's entries also need F16C.
template <class F, LevelKey Key>
std::vector<TableEntry<F>> entries_here(const LevelTable<F, Key>& table) {
  std::vector<TableEntry<F>> entries;
  for (const Level level : all_levels()) {
    const F loop = table.at_level(level);
    if (loop == nullptr || !runs_here(level)) continue;
    const bool f16c = Key == LevelKey::WithF16c && level != Level::Generic;
    if (f16c && !f16c_runs_here()) continue;
    bool seen = false;
    for (const TableEntry<F>& e : entries) seen |= e.loop == loop;
    if (seen) continue;
    entries.push_back({level, f16c ? "f16c" : level_name(level), loop});
  }
  return entries;
}

}  // namespace tessaline::testing
