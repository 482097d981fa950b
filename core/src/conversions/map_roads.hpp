#pragma once
// The roads of a run with a scalar map, shared by every family: each family hands its element
// rule, its road without a map, its plain block loop and its short-map block loops, and the road
// chosen for the run (map_road.hpp, where every road and threshold is named) takes them.
#include <cstddef>
#include <cstring>
#include <optional>
#include <span>
#include <type_traits>

#include "conversions/byte_lookup.hpp"
#include "conversions/halfword_function_table.hpp"
#include "conversions/halfword_map_index.hpp"
#include "conversions/map_blocks.hpp"
#include "conversions/map_first.hpp"
#include "conversions/map_index_road.hpp"
#include "conversions/map_road.hpp"
#include "conversions/wide_large_index.hpp"
#include "conversions/wide_map_index.hpp"
#include "levels/kernels.hpp"
#include "levels/levels.hpp"
#include "tessaline/cast_error.hpp"
#include "tessaline/runs.hpp"
#include "tessaline/scalar_map.hpp"

namespace tessaline {

// A family's short-map block loop for the run's setting and its block, or none.
template <class S, class D>
struct ShortMapBlocks {
  MappedLoop<S, D> loop = nullptr;
  std::size_t block = 1;
};

// The plain copy: the no-map block loop of an identity.
template <class S>
LoopEnd copy_loop(const std::byte* source, std::byte* target, std::size_t n) {
  if (n != 0) std::memmove(target, source, n * sizeof(S));
  return {n, LoopStop::Done};
}

// The run [0, n) through the index on the stack of a 16-bit or a wider source, built from the
// map; nothing when the map has more keys than the index holds. Compiled once per pair: nothing
// here depends on the rounding mode or the range setting but the plain blocks and the rule it is
// handed.
template <class S, class D>
[[gnu::noinline]] std::optional<CastResult> convert_by_map_index(SourceRun<S> source, TargetRun<D> target, std::size_t n,
                                               std::span<const MapEntry<S, D>> map, bool small_table,
                                               bool displaced_table, PlainBlocks plain, RuleRef<S, D> rule) {
  static_assert(sizeof(S) >= 2);
  using Index = std::conditional_t<sizeof(S) == 2, HalfwordMapIndex<S, D>, WideMapIndex<S, D>>;
  Index index;
  if (!index.build(map)) return std::nullopt;
  if (small_table && !index.build_small_table() && displaced_table) index.build_displaced_table();
  if constexpr (sizeof(S) == 2) {
    return convert_by_index(source, target, n, index, kHalfwordCandidateLoops.pick(), plain, rule);
  } else {
    return convert_by_index(source, target, n, index, kWideCandidateLoops<S>.pick(), plain, rule);
  }
}

// The run [0, n) by a structure laid out in the caller's memory: the whole function of a 16-bit
// source, or the index of a wider one sized to the map. Compiled once per pair, as above.
template <class S, class D>
[[gnu::noinline]] CastResult convert_in_workspace(SourceRun<S> source, TargetRun<D> target, std::size_t n,
                                std::span<const MapEntry<S, D>> map, std::span<std::byte> workspace,
                                PlainBlocks plain, RuleRef<S, D> rule) {
  static_assert(sizeof(S) >= 2);
  if constexpr (sizeof(S) == 2) {
    const HalfwordFunctionTable<S, D> table(workspace, map, plain, rule);
    return table.run(source, target, n, rule);
  } else {
    WideLargeIndex<S, D> index;
    index.build(workspace, map);
    return convert_by_index(source, target, n, index, kWideCandidateLoops<S>.pick(), plain, rule);
  }
}

// A map that does not take the short blocks: the road chosen for it.
template <class S, class D, class Plain>
[[gnu::noinline]] CastResult convert_with_long_map(SourceRun<S> source, TargetRun<D> target, std::size_t n,
                                 std::span<const MapEntry<S, D>> map, const MapRoad<S, D>& road,
                                 std::span<std::byte> workspace, RuleRef<S, D> rule, const Plain& plain) {
  std::size_t done = 0;
  if constexpr (sizeof(S) == 1) {
    if (road.kind == MapRoadKind::ByteTable) done = convert_by_byte_lookup(source, target, n, map, rule);
  } else {
    if (road.kind == MapRoadKind::HalfwordTable || road.kind == MapRoadKind::WideLargeIndex)
      return convert_in_workspace(source, target, n, map, workspace, plain(), rule);
    if (road.kind == MapRoadKind::HalfwordIndex || road.kind == MapRoadKind::WideIndex) {
      if (const std::optional<CastResult> indexed = convert_by_map_index(
              source, target, n, map, road.small_table, road.displaced_table, plain(), rule))
        return *indexed;
    }
  }
  return convert_elements<true>(source, target, done, n, map, rule);
}

// The run [0, n) with a map that is not empty, by the road chosen for it; `workspace` is the
// memory the caller lent for the call (map_workspace.hpp). A short map's blocks take the family's
// rule itself, inlined, for what the level's loops leave: those loops leave whole blocks at a time
// when they hold a hit, and through a pointer each such block cost a call (float32 -> int16, 5
// keys, 10^7 elements: 9.3 ms against 8.2). Every longer road takes the rule behind one pointer
// (RuleRef) and is compiled once per pair, not once per rounding mode and range setting, since it
// hands the rule only what its own loops leave, one range at a time. plain() gives the family's
// plain block loop (asked only by a road that uses it, so that a short call does not pay for
// picking it); short_blocks(block_map) gives the family's short-map loop for that map, or none.
// plain is a function (a captureless lambda passed as one) or a lambda of the pair alone, so that
// the longer roads stay one per pair.
template <class S, class D, class Rule, class Plain, class ShortBlocks>
CastResult convert_on_map_road(SourceRun<S> source, TargetRun<D> target, std::size_t n,
                               std::span<const MapEntry<S, D>> map, std::span<std::byte> workspace,
                               const Rule& rule, Plain plain, const ShortBlocks& short_blocks) {
  MapRoad<S, D> road = choose_map_road(map, n, workspace.size());
  if (road.kind == MapRoadKind::ShortBlocks) {
    const ShortMapBlocks<S, D> mapped = short_blocks(*road.block_map);
    if (mapped.loop != nullptr) {
      const BlockMapOf<S, D>& block_map = *road.block_map;
      const auto blocks = [&mapped, &block_map](const std::byte* in, std::byte* out, std::size_t m) {
        return mapped.loop(in, out, m, block_map);
      };
      return convert_by_blocks<true>(source, target, n, mapped.block, map, blocks, rule);
    }
    road = without_short_blocks(road, map.size(), n, workspace.size());
  }
  return convert_with_long_map(source, target, n, map, road, workspace, RuleRef<S, D>(rule), plain);
}

}  // namespace tessaline
