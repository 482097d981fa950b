#pragma once
// The perfect hash of up to kWideDisplacedKeys 32- or 16-bit keys that the x86-64-v3 hits loops
// look up eight lanes at a time (WideDisplacedTable in levels/wide_filter.hpp,
// HalfwordDisplacedTable in levels/halfword_index.hpp): hash and displace, the keys split into
// buckets by the table's bucket multiplier, then each bucket, the fullest first, given the first
// multiplier tried that sends its keys to distinct slots that no earlier bucket took.
#include <cstddef>
#include <cstdint>
#include <type_traits>

#include "levels/halfword_index.hpp"
#include "levels/wide_filter.hpp"

namespace tessaline {

// Multipliers tried for one bucket before its layout starts again under another bucket
// multiplier, and for all layouts together before a map goes without the table. With at most half
// the slots taken, 256 keys (8 to a bucket on average) took 500 to 1,000 tries in all (5 to 9 us),
// 64 keys about 60 (1 us). A set of keys made on purpose to reach too few slots (256 keys whose
// mixed bits end in 24 zeros reach only 256 slots under any multiplier) reaches the bound, and the
// map takes the probe of the open-addressing table instead.
inline constexpr int kDisplacedBucketTries = 512;
inline constexpr int kDisplacedTotalTries = 16384;

// When the search pays is the road's choice (map_road.hpp).

// The mix of a key before both multiplies (levels/wide_filter.hpp, levels/halfword_index.hpp).
constexpr std::uint32_t wide_displaced_mix(std::uint32_t k) { return k ^ (k >> 16); }
constexpr std::uint32_t halfword_displaced_mix(std::uint32_t v) { return v ^ (v >> 8); }

// A table's product of a mixed key and a multiplier, in its width (Table::kHashBits, 32 or 16).
template <class Table>
constexpr std::uint32_t displaced_product(std::uint32_t x, std::uint32_t multiplier) {
  if constexpr (Table::kHashBits == 32) {
    return x * multiplier;
  } else {
    static_assert(Table::kHashBits == 16);
    return (x * multiplier) & 0xffffu;
  }
}

template <class Table>
constexpr std::uint32_t displaced_bucket(const Table& table, std::uint32_t x) {
  return displaced_product<Table>(x, table.bucket_multiplier) >> (Table::kHashBits - kWideDisplacedLog2Buckets);
}

// The multipliers tried come from an LCG's state, odd; 16-bit ones from its high bits, as its low
// bits repeat with a short period.
constexpr std::uint32_t next_displaced_state(std::uint32_t state) { return (state * 0x2c9277b5u + 0xac564b06u) | 1u; }

template <class Table>
constexpr std::uint32_t displaced_multiplier(std::uint32_t state) {
  return (state >> (32 - Table::kHashBits)) | 1u;
}

// The slots' log2 for `count` keys: at least twice as many slots as keys, and at least 64.
constexpr unsigned displaced_log2_slots(std::size_t count) {
  unsigned log2 = 6;
  while ((std::size_t{1} << log2) < 2 * count) ++log2;
  return log2;
}

// One layout of the keys by the table's bucket multiplier: each bucket, the fullest first, gets
// the first multiplier tried that sends its keys to slots no key has yet, or the layout fails
// once a bucket has tried kDisplacedBucketTries of them or the tries in all reach `budget`
// (counted down by the tries made). Table: WideDisplacedTable or HalfwordDisplacedTable (its
// multipliers, bucket_multiplier and shift).
template <class Mixed, class Table>
bool lay_out_buckets(const Mixed& mixed, std::size_t count, Table& table, int& budget) {
  const auto bucket_of = [&table](std::uint32_t x) { return displaced_bucket(table, x); };
  // The keys by bucket (a counting sort), and the buckets by size, fullest first.
  std::uint16_t starts[kWideDisplacedBuckets + 1] = {};
  std::uint16_t order[kWideDisplacedKeys];  // the keys in bucket order
  for (std::size_t k = 0; k < count; ++k) ++starts[bucket_of(mixed(k)) + 1];
  for (std::size_t b = 0; b < kWideDisplacedBuckets; ++b) starts[b + 1] += starts[b];
  {
    std::uint16_t next[kWideDisplacedBuckets];
    for (std::size_t b = 0; b < kWideDisplacedBuckets; ++b) next[b] = starts[b];
    for (std::size_t k = 0; k < count; ++k) order[next[bucket_of(mixed(k))]++] = static_cast<std::uint16_t>(k);
  }
  const auto size = [&starts](std::size_t b) { return static_cast<std::size_t>(starts[b + 1] - starts[b]); };
  std::size_t largest = 0;
  for (std::size_t b = 0; b < kWideDisplacedBuckets; ++b) largest = size(b) > largest ? size(b) : largest;
  std::uint8_t buckets[kWideDisplacedBuckets];
  std::size_t filled = 0;
  for (std::size_t want = largest; want > 0; --want)
    for (std::size_t b = 0; b < kWideDisplacedBuckets; ++b)
      if (size(b) == want) buckets[filled++] = static_cast<std::uint8_t>(b);
  const unsigned shift = table.shift;
  std::uint64_t taken[kWideDisplacedMaxSlots / 64] = {};
  std::uint32_t state = table.bucket_multiplier;
  for (std::size_t b = 0; b < kWideDisplacedBuckets; ++b) table.multipliers[b] = 1;  // no key reaches an empty one
  for (std::size_t p = 0; p < filled; ++p) {
    const std::uint8_t b = buckets[p];
    const std::size_t begin = starts[b], end = starts[b + 1];
    for (int bucket_tries = 0;; ++bucket_tries) {
      if (bucket_tries == kDisplacedBucketTries || budget == 0) return false;
      --budget;
      state = next_displaced_state(state);
      const std::uint32_t multiplier = displaced_multiplier<Table>(state);
      std::size_t at = begin;
      for (; at < end; ++at) {
        const std::uint32_t s = displaced_product<Table>(mixed(order[at]), multiplier) >> shift;
        const std::uint64_t bit = std::uint64_t{1} << (s % 64);
        if (taken[s / 64] & bit) break;
        taken[s / 64] |= bit;
      }
      if (at == end) {
        table.multipliers[b] = static_cast<std::remove_reference_t<decltype(table.multipliers[b])>>(multiplier);
        break;
      }
      while (at-- > begin) {  // this try's slots back
        const std::uint32_t s = displaced_product<Table>(mixed(order[at]), multiplier) >> shift;
        taken[s / 64] &= ~(std::uint64_t{1} << (s % 64));
      }
    }
  }
  return true;
}

// The table's shift and multipliers for the count keys mixed(k): layouts under one bucket
// multiplier after another until one holds or the tries in all run out (false).
template <class Table, class Mixed>
bool lay_out_table(const Mixed& mixed, std::size_t count, Table& table) {
  if (count == 0 || count > kWideDisplacedKeys) return false;
  table.shift = static_cast<decltype(table.shift)>(Table::kHashBits - displaced_log2_slots(count));
  int budget = kDisplacedTotalTries;
  std::uint32_t state = kWideHashMultiplier;
  for (;;) {
    table.bucket_multiplier = static_cast<decltype(table.bucket_multiplier)>(displaced_multiplier<Table>(state));
    if (lay_out_buckets(mixed, count, table, budget)) return true;
    if (budget == 0) return false;
    state = next_displaced_state(state);
  }
}

// The slot of a laid-out table that the mixed key x has.
template <class Table>
std::uint32_t displaced_slot(const Table& table, std::uint32_t x) {
  return displaced_product<Table>(x, table.multipliers[displaced_bucket(table, x)]) >> table.shift;
}

// Fills `table` with the count <= kWideDisplacedKeys distinct keys, each given with its target's
// bits as key | target << 32; false when the tries run out first. Besides the table, its stack is
// under 800 bytes.
inline bool find_displaced_table(const std::uint64_t* packed, std::size_t count, WideDisplacedTable& table) {
  const auto mixed = [packed](std::size_t k) { return wide_displaced_mix(static_cast<std::uint32_t>(packed[k])); };
  if (!lay_out_table(mixed, count, table)) return false;
  for (std::size_t s = 0; s < (std::size_t{1} << (32 - table.shift)); ++s) {
    table.keys[s] = static_cast<std::uint32_t>(packed[0]);  // a key whose slot is elsewhere
    table.targets[s] = 0;
  }
  for (std::size_t k = 0; k < count; ++k) {
    const std::uint32_t s = displaced_slot(table, mixed(k));
    table.keys[s] = static_cast<std::uint32_t>(packed[k]);
    table.targets[s] = static_cast<std::uint32_t>(packed[k] >> 32);
  }
  return true;
}

// Fills `table` with the count <= kWideDisplacedKeys distinct 16-bit keys (canonical for a float16
// source) and their targets' bits (of 8 or 16 bits); false when the tries run out first.
inline bool find_halfword_displaced_table(const std::uint32_t* keys, const std::uint32_t* targets, std::size_t count,
                                          HalfwordDisplacedTable& table) {
  const auto mixed = [keys](std::size_t k) { return halfword_displaced_mix(keys[k]); };
  if (!lay_out_table(mixed, count, table)) return false;
  for (std::size_t s = 0; s < (std::size_t{1} << (16 - table.shift)); ++s)
    table.records[s] = keys[0];  // a key whose slot is elsewhere
  for (std::size_t k = 0; k < count; ++k) table.records[displaced_slot(table, mixed(k))] = keys[k] | targets[k] << 16;
  return true;
}

}  // namespace tessaline
