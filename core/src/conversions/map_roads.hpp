#pragma once
// The one choice of road for a run with a scalar map, shared by every family: each family hands
// its element rule, its road without a map, its plain block loop and its short-map block loops,
// and gets every road.
//
//   no map                      the family's own road (fast paths, block loops, copies)
//   a short map                 the family's short-map block loops (levels/map_blend.hpp), where
//                               it has them for the run's setting, except on an 8-bit source
//                               into a wide target where the table beats them
//   an 8-bit source             the table of its 256 values (byte_lookup.hpp)
//   a 16-bit source             the exact index of its 65,536 values (halfword_map_index.hpp), in
//                               chunks (map_index_road.hpp)
//   a 32- or 64-bit source      a hashed filter and table of the keys (wide_map_index.hpp), in
//                               the same chunks
//   anything else               the element rule, which scans the map for every element
//
// A road with a structure to build is taken only for runs long enough to pay for it.
#include <cstddef>
#include <cstring>
#include <optional>
#include <span>
#include <type_traits>

#include "conversions/byte_lookup.hpp"
#include "conversions/halfword_map_index.hpp"
#include "conversions/map_blocks.hpp"
#include "conversions/map_first.hpp"
#include "conversions/map_index_road.hpp"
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

// When an index pays for its building against the element rule, whose scan of the map grows with
// it: from `from` elements whatever the map, and from fewer where elements times entries reach
// `work`, but never below `at_least`.
struct IndexThreshold {
  std::size_t from;
  std::size_t work;
  std::size_t at_least;

  // Whether a run of n elements with a map of `entries` entries takes the index, without a
  // division on the way of every call.
  constexpr bool pays(std::size_t n, std::size_t entries) const {
    return n >= from || (n >= at_least && n * entries >= work);
  }

  // The shortest such run.
  constexpr std::size_t first_length(std::size_t entries) const {
    const std::size_t by_work = entries == 0 ? from : (work + entries - 1) / entries;
    return by_work < at_least ? at_least : by_work < from ? by_work : from;
  }
};

// The index of a 16-bit source (clearing its 8 KiB of bits, counting its 2,048 words: 0.6 to 1.6
// us to build) against the element rule, whose scan of the map costs about 3 ns per element with
// 5 entries, 7 with 16, 24 with 64 and 60 with 256 (the index: 0.2 to 1.7 ns). Measured on int16
// -> uint8, uint16 -> uint16, float16 -> float16 and int16 -> float16 with 1% of the elements
// hitting, timing the element rule at one element less than the index's first length and the
// index at that length and at 8,192: the index overtook the rule at about 480 elements with one
// entry (for a family without short-map loops), 200 with 5, 100 with 16, 35 with 64 and 27 with
// 256.
inline constexpr IndexThreshold kHalfwordIndexThreshold{512, 4096, 32};

// The index of a 32- or 64-bit source (wide_map_index.hpp), which costs 0.1 to 0.7 us to build
// (clearing its 8 KiB). Measured the same way on int32 -> int32, float32 -> uint8, float64 ->
// float32, uint64 -> float64 and float64 -> int64: the index overtook the element rule at 20 to
// 73 elements with 5 entries, 12 to 21 with 16, 6 to 9 with 64 and 5 to 8 with 256.
inline constexpr IndexThreshold kWideIndexThreshold{256, 512, 16};

// The table of an 8-bit source (byte_lookup.hpp: the rule for its 256 values and one pass over
// the map, about 1 us) against the element rule. Measured on uint8 -> uint8, int8 -> float16 and
// uint8 -> float32 with every element a key: the rule costs about 4 ns per element with 16
// entries and 45 with 256, so the table overtook it at about 270 elements with 16 entries and 16
// with 256.
inline constexpr IndexThreshold kByteTableThreshold{1024, 4096, 16};

// On an 8-bit source, the table (built in about 1 us, then a load per element) beats the
// short-map loops, which widen every lane's comparisons to the target's width, on runs of
// kByteTableOverBlendFrom elements and more into a 64-bit target whatever the map, and into a
// 32-bit one from two entries on. Measured on a Zen 3 core, in ns per element on runs of 2^18
// elements, the short-map loops with 1, 2 and 4 entries against the table: into int64 and float64
// 0.9, 1.4 and 2.2 against 0.5; into uint32, int32 and float32 0.4-0.6, 0.8-0.9 and 0.9-1.0
// against 0.5-0.6; into 16-bit targets 0.2 and 0.3-0.4 (4 entries) against 0.5, and into 8-bit
// ones 0.1 against 0.1. At 2,048 elements the table and the loops were about even for a 64-bit
// target; at 8,192 the table was ahead by 1.5 us with one entry and by 8 with two.
inline constexpr std::size_t kByteTableOverBlendFrom = 4096;

template <class S, class D>
constexpr bool byte_table_beats_blend(std::size_t n, std::size_t entries) {
  if constexpr (sizeof(S) == 1) {
    return n >= kByteTableOverBlendFrom && (sizeof(D) == 8 || (sizeof(D) == 4 && entries >= 2));
  } else {
    return false;
  }
}

// The plain copy: the no-map block loop of an identity.
template <class S>
LoopEnd copy_loop(const std::byte* source, std::byte* target, std::size_t n) {
  if (n != 0) std::memmove(target, source, n * sizeof(S));
  return {n, LoopStop::Done};
}

// The run [0, n) through the index of a 16-bit or a wider source, built from the map; nothing
// when the map has more keys than the index holds. Compiled once per pair: nothing here depends
// on the rounding mode or the range setting but the plain blocks and the rule it is handed.
template <class S, class D>
std::optional<CastResult> convert_by_map_index(SourceRun<S> source, TargetRun<D> target, std::size_t n,
                                               std::span<const MapEntry<S, D>> map, PlainBlocks plain,
                                               RuleRef<S, D> rule) {
  static_assert(sizeof(S) >= 2);
  using Index = std::conditional_t<sizeof(S) == 2, HalfwordMapIndex<S, D>, WideMapIndex<S, D>>;
  Index index;
  if (!index.build(map)) return std::nullopt;
  if (n >= kSmallTableFrom && !index.build_small_table() && displaced_table_pays(n, map.size()))
    index.build_displaced_table();
  if constexpr (sizeof(S) == 2) {
    return convert_by_index(source, target, n, index, kHalfwordCandidateLoops.pick(), plain, rule);
  } else {
    return convert_by_index(source, target, n, index, kWideCandidateLoops<S>.pick(), plain, rule);
  }
}

// A map too long for the short-map loops (or a family without them): the 8-bit table or an index
// when the run is long enough for them, else the element rule.
template <class S, class D, class Rule, class Plain>
CastResult convert_with_long_map(SourceRun<S> source, TargetRun<D> target, std::size_t n,
                                 std::span<const MapEntry<S, D>> map, const Rule& rule, const Plain& plain) {
  std::size_t done = 0;
  if constexpr (sizeof(S) == 1) {
    if (kByteTableThreshold.pays(n, map.size())) done = convert_by_byte_lookup(source, target, n, map, rule);
  } else {
    constexpr IndexThreshold threshold = sizeof(S) == 2 ? kHalfwordIndexThreshold : kWideIndexThreshold;
    if (threshold.pays(n, map.size())) {
      if (const std::optional<CastResult> indexed =
              convert_by_map_index(source, target, n, map, plain(), RuleRef<S, D>(rule)))
        return *indexed;
    }
  }
  return convert_elements<true>(source, target, done, n, map, rule);
}

// The run [0, n) with the map (or without): the road for its map. unmapped() converts the run
// without a map; plain() gives the family's plain block loop (asked only by a road that uses it,
// so that a short call does not pay for picking it); short_blocks(block_map) gives the family's
// short-map loop for that map, or none.
template <class S, class D, class Rule, class Unmapped, class Plain, class ShortBlocks>
CastResult convert_on_map_road(SourceRun<S> source, TargetRun<D> target, std::size_t n,
                               std::span<const MapEntry<S, D>> map, const Rule& rule, const Unmapped& unmapped,
                               const Plain& plain, const ShortBlocks& short_blocks) {
  if (map.empty()) return unmapped();
  if (const std::optional<BlockMapOf<S, D>> block_map = block_map_of(map);
      block_map && !byte_table_beats_blend<S, D>(n, block_map->count)) {
    const ShortMapBlocks<S, D> mapped = short_blocks(*block_map);
    if (mapped.loop != nullptr) {
      const auto blocks = [&mapped, &block_map](const std::byte* in, std::byte* out, std::size_t m) {
        return mapped.loop(in, out, m, *block_map);
      };
      return convert_by_blocks<true>(source, target, n, mapped.block, map, blocks, rule);
    }
  }
  return convert_with_long_map(source, target, n, map, rule, plain);
}

}  // namespace tessaline
