#pragma once
// The one choice of road for a run with a scalar map, and every threshold it takes: computed once
// per call from the pair, the map, the run's length, the level and the memory the caller lent,
// and named, so that a test can ask which road a call takes.
//
//   unmapped           no map: the family's own road (fast paths, block loops, copies)
//   short blocks       up to four keys (and any NaN keys): the family's short-map block loops
//                      (levels/map_blend.hpp), where it has them for the run's setting, except on
//                      an 8-bit source into a wide target, where the byte table beats them
//   byte table         an 8-bit source: the table of its 256 values (byte_lookup.hpp)
//   halfword index     a 16-bit source: the exact index of its 65,536 values on the stack
//                      (halfword_map_index.hpp), in chunks (map_index_road.hpp)
//   halfword table     a 16-bit source on a long run, or with more keys than the index holds: the
//                      whole function over the 65,536 values (halfword_function_table.hpp), in
//                      the caller's memory
//   wide index         a 32- or 64-bit source: a hashed filter and table of the keys on the stack
//                      (wide_map_index.hpp), in the same chunks
//   wide large index   a 32- or 64-bit source with more entries than that holds: the same sized to
//                      the map, in the caller's memory (wide_large_index.hpp)
//   element rule       a run too short to pay for any structure: the rule scans the map for every
//                      element
#include <cstddef>
#include <cstdint>
#include <limits>
#include <optional>
#include <span>

#include "conversions/halfword_function_table.hpp"
#include "conversions/halfword_map_index.hpp"
#include "conversions/map_blocks.hpp"
#include "conversions/wide_large_index.hpp"
#include "conversions/wide_map_index.hpp"
#include "levels/levels.hpp"
#include "tessaline/scalar_map.hpp"

namespace tessaline {

// When a structure pays for its building against the element rule, whose scan of the map grows
// with it: from `from` elements whatever the map, and from fewer where elements times entries
// reach `work`, but never below `at_least`.
struct IndexThreshold {
  std::size_t from;
  std::size_t work;
  std::size_t at_least;

  // Whether a run of n elements with a map of `entries` entries takes the structure, without a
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

// The whole function of a 16-bit source (converting the 65,536 values and laying the map over
// them, about 20 us, then 0.4 ns an element through a table in L1 and L2) against the index on
// the stack (0.3 to 0.5 ns an element with up to 16 keys, whose small table compares them in
// registers, 0.6 to 1.0 with 17 to 256), from kHalfwordTableFrom elements with more than
// kHalfwordSmallKeys keys and from kHalfwordTableFromFewKeys with fewer. Measured on an Ice Lake
// core on uint16 -> uint16, float16 -> float16 and uint16 -> float32 with 1% of the elements
// hitting: with 64 and 256 keys the table and the index were even at 65,536 elements and the
// table 25-35% ahead at 262,144; with 16 keys the index was still ahead at 262,144 (0.46 against
// 0.57 ns an element) and about even at 2^20. With more keys than that index holds, the table
// takes over from the element rule where elements times entries reach 2^17 (its scan of 1,000
// entries costs about 0.2 us an element).
inline constexpr std::size_t kHalfwordTableFrom = std::size_t{1} << 16;
inline constexpr std::size_t kHalfwordTableFromFewKeys = std::size_t{1} << 20;
inline constexpr IndexThreshold kHalfwordTableThreshold{kHalfwordTableFrom, std::size_t{1} << 17, 1};

constexpr bool halfword_table_beats_index(std::size_t n, std::size_t entries) {
  return n >= (entries > kHalfwordSmallKeys ? kHalfwordTableFrom : kHalfwordTableFromFewKeys);
}

// The index of a 32- or 64-bit source (wide_map_index.hpp), which costs 0.1 to 0.7 us to build
// (clearing its 8 KiB). Measured the same way on int32 -> int32, float32 -> uint8, float64 ->
// float32, uint64 -> float64 and float64 -> int64: the index overtook the element rule at 20 to
// 73 elements with 5 entries, 12 to 21 with 16, 6 to 9 with 64 and 5 to 8 with 256. The index
// sized to the map costs more to build (a pass over the map and clearing 40 bytes per entry) but
// no more per entry than the rule's scan, so it takes the same threshold.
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

// The indexes' perfect hash of a few keys (small_table.hpp) pays only on runs long enough to use
// it often (at most 256 tries of up to 16 multiplies, 0.3 us on average for 16 keys).
inline constexpr std::size_t kSmallTableFrom = 8192;

// The perfect hash of up to 256 keys (displaced_table.hpp) pays only on runs long enough to use it
// often, and a run that rarely hits never uses it: from 64 Ki elements, and from 1,024 per entry
// of the map (about 30 ns a key to build), it costs a run that rarely hits (0.4 to 0.6 ns an
// element) at most 7%. Measured on float32 -> uint8: with 64 keys at 65,536 elements, the run
// that always hits took 0.05 ms instead of 0.11 by the probe, the one that rarely hits 0.03
// either way; with 256 keys at 270,000 elements, 0.21 ms instead of 0.62, and 0.17 to 0.18
// instead of 0.17.
inline constexpr std::size_t kDisplacedTableFrom = 65536;
inline constexpr std::size_t kDisplacedTablePerEntry = 1024;

constexpr bool displaced_table_pays(std::size_t n, std::size_t entries) {
  return n >= kDisplacedTableFrom && n / kDisplacedTablePerEntry >= entries;
}

enum class MapRoadKind : std::uint8_t {
  Unmapped,
  ShortBlocks,
  ByteTable,
  HalfwordIndex,
  HalfwordTable,
  WideIndex,
  WideLargeIndex,
  ElementRule,
};

const char* map_road_name(MapRoadKind kind);

template <class S, class D>
struct MapRoad {
  MapRoadKind kind = MapRoadKind::Unmapped;
  Level level = Level::Generic;
  // The short map as the level loops take it, for the short blocks.
  std::optional<BlockMapOf<S, D>> block_map;
  // For the indexes on the stack: whether to look for a small table, and without one for a
  // displaced table.
  bool small_table = false;
  bool displaced_table = false;
  // The bytes of the caller's memory the road lays its structure out in.
  std::size_t workspace = 0;

  const char* name() const { return map_road_name(kind); }
};

namespace map_road_detail {

// The road of a map that does not take the short blocks.
template <class S, class D>
MapRoad<S, D> long_road(MapRoad<S, D> road, std::size_t entries, std::size_t n, std::size_t lent) {
  road.block_map.reset();
  road.workspace = 0;
  if constexpr (sizeof(S) == 1) {
    road.kind = kByteTableThreshold.pays(n, entries) ? MapRoadKind::ByteTable : MapRoadKind::ElementRule;
  } else if constexpr (sizeof(S) == 2) {
    using Table = HalfwordFunctionTable<S, D>;
    const bool past_index = entries > halfword_map_keys(sizeof(D));
    const bool table = past_index ? kHalfwordTableThreshold.pays(n, entries) : halfword_table_beats_index(n, entries);
    if (table && lent >= Table::kBytes) {
      road.kind = MapRoadKind::HalfwordTable;
      road.workspace = Table::kBytes;
    } else {
      road.kind = kHalfwordIndexThreshold.pays(n, entries) ? MapRoadKind::HalfwordIndex : MapRoadKind::ElementRule;
    }
  } else {
    const bool past_index = entries > kWideMapKeys;
    const std::size_t bytes = WideLargeIndex<S, D>::bytes_for(entries);
    if (!kWideIndexThreshold.pays(n, entries)) {
      road.kind = MapRoadKind::ElementRule;
    } else if (!past_index) {
      road.kind = MapRoadKind::WideIndex;
    } else if (lent >= bytes && entries < std::numeric_limits<std::uint32_t>::max()) {  // slots number entries in 32 bits
      road.kind = MapRoadKind::WideLargeIndex;
      road.workspace = bytes;
    } else {
      road.kind = MapRoadKind::WideIndex;  // the stack's, where the distinct keys fit it
    }
  }
  road.small_table = (road.kind == MapRoadKind::HalfwordIndex || road.kind == MapRoadKind::WideIndex) &&
                     n >= kSmallTableFrom;
  road.displaced_table = road.small_table && displaced_table_pays(n, entries);
  return road;
}

}  // namespace map_road_detail

// The road of a run of n elements with `map`, where the caller lent `lent` bytes of memory for
// the call (none: only the roads on the stack).
template <class S, class D>
[[gnu::noinline]] MapRoad<S, D> choose_map_road(std::span<const MapEntry<S, D>> map, std::size_t n, std::size_t lent) {
  MapRoad<S, D> road;
  road.level = chosen_level(LevelKey::Plain);
  if (map.empty()) return road;
  road.block_map = block_map_of(map);
  if (road.block_map && !byte_table_beats_blend<S, D>(n, road.block_map->count)) {
    road.kind = MapRoadKind::ShortBlocks;
    return road;
  }
  return map_road_detail::long_road(road, map.size(), n, lent);
}

// The same road for a family without short-map loops for the run's setting.
template <class S, class D>
MapRoad<S, D> without_short_blocks(MapRoad<S, D> road, std::size_t entries, std::size_t n, std::size_t lent) {
  return map_road_detail::long_road(road, entries, n, lent);
}

}  // namespace tessaline
