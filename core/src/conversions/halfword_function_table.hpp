#pragma once
// The whole function of a 16-bit source (int16, uint16, float16) under one call's map, mode and
// range: for each of the 65,536 source values its target (the winning map entry's where one
// matches, else the conversion's own rule's) and a bit for each value whose conversion fails. A
// run is then one load from the table per element, whatever the map's length, up to all 65,536
// values and maps of any number of entries beyond, duplicates included.
//
// The table lives in memory the caller lends for the call (map_workspace.hpp), never on the stack
// or the heap of the engine: 65,536 targets and two bitmaps of 8 KiB, at most 528 KiB.
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <span>
#include <type_traits>

#include "conversions/map_first.hpp"
#include "conversions/map_blocks.hpp"
#include "levels/halfword_index.hpp"
#include "tessaline/cast_error.hpp"
#include "tessaline/element_types.hpp"
#include "tessaline/runs.hpp"
#include "tessaline/scalar_map.hpp"

namespace tessaline {

template <class S, class D>
class HalfwordFunctionTable {
  static_assert(sizeof(S) == 2);
  static constexpr std::size_t kValues = 65536;
  static constexpr std::size_t kWords = kValues / 64;

 public:
  // What the table takes of the caller's memory, alignment slack included.
  static constexpr std::size_t kBytes = kValues * sizeof(D) + 2 * kWords * sizeof(std::uint64_t) + 64;

  // Lays the table out in `memory` (at least kBytes, at any address) and fills it: the values by
  // the family's plain blocks and rule, as a run without a map would convert them, then the map
  // over them, its first matching entry winning.
  HalfwordFunctionTable(std::span<std::byte> memory, std::span<const MapEntry<S, D>> map, PlainBlocks plain,
                        RuleRef<S, D> rule) {
    auto* base = reinterpret_cast<std::byte*>((reinterpret_cast<std::uintptr_t>(memory.data()) + 63) & ~std::uintptr_t{63});
    fails_ = reinterpret_cast<std::uint64_t*>(base);
    std::uint64_t* const mapped = fails_ + kWords;
    targets_ = base + 2 * kWords * sizeof(std::uint64_t);
    std::memset(fails_, 0, 2 * kWords * sizeof(std::uint64_t));
    mark_mapped(map, mapped);
    convert_unmapped(mapped, plain, rule);
    write_entries(map);
    std::uint64_t any = 0;
    for (std::size_t w = 0; w < kWords; ++w) any |= fails_[w] &= ~mapped[w];
    any_fails_ = any != 0;
  }

  // Elements [0, n) through the table. At the first element whose value fails, the elements
  // before it are written and the rule reports it, untouched. In place too: each element is read
  // before its target is written.
  CastResult run(SourceRun<S> source, TargetRun<D> target, std::size_t n, RuleRef<S, D> rule) const {
    if (!any_fails_) {
      look_up(source.bytes(), target.bytes(), n);
      return std::nullopt;
    }
    // Blocks are checked before they are written, so nothing at or past a failing element is.
    constexpr std::size_t kBlock = 256;
    for (std::size_t i = 0; i < n; i += kBlock) {
      const std::size_t end = n - i < kBlock ? n : i + kBlock;
      std::uint64_t failing = 0;
      for (std::size_t j = i; j < end; ++j) failing |= fails(value_at(source.bytes(), j));
      if (failing != 0) {
        std::size_t j = i;
        while (!fails(value_at(source.bytes(), j))) ++j;
        look_up(source.bytes() + i * sizeof(S), target.bytes() + i * sizeof(D), j - i);
        return rule(source, target, j, j + 1).error;
      }
      look_up(source.bytes() + i * sizeof(S), target.bytes() + i * sizeof(D), end - i);
    }
    return std::nullopt;
  }

  // The target's bits of value v, and whether its conversion fails (for the tests).
  D target_of(std::uint16_t v) const {
    D y;
    std::memcpy(&y, targets_ + std::size_t{v} * sizeof(D), sizeof(D));
    return y;
  }
  bool value_fails(std::uint16_t v) const { return fails(v) != 0; }

 private:
  using Bits = std::conditional_t<sizeof(D) == 1, std::uint8_t,
                                  std::conditional_t<sizeof(D) == 2, std::uint16_t,
                                                     std::conditional_t<sizeof(D) == 4, std::uint32_t, std::uint64_t>>>;

  static std::uint16_t value_at(const std::byte* source, std::size_t i) {
    std::uint16_t v;
    std::memcpy(&v, source + 2 * i, 2);
    return v;
  }

  std::uint64_t fails(std::uint16_t v) const { return (fails_[v >> 6] >> (v & 63u)) & 1u; }

  // m elements, one load of the table each. Eight at a time, whose sources come in two 64-bit
  // loads and whose targets leave in 64-bit stores, put together in registers, so that the loads
  // of the table are most of the loads (0.4 ns an element on an Ice Lake core through a table in
  // L1; a gather of the table's entries measured slower than plain loads on the machines here).
  void look_up(const std::byte* source, std::byte* target, std::size_t m) const {
    const auto entry = [this](std::uint64_t v) {
      Bits y;
      std::memcpy(&y, targets_ + (v & 0xffffu) * sizeof(D), sizeof(D));
      return std::uint64_t{y};
    };
    constexpr std::size_t kPerWord = 8 / sizeof(D);
    std::size_t i = 0;
    for (; i + 8 <= m; i += 8) {
      std::uint64_t low, high;
      std::memcpy(&low, source + 2 * i, 8);
      std::memcpy(&high, source + 2 * i + 8, 8);
      std::uint64_t words[sizeof(D)] = {};
      for (std::size_t k = 0; k < 8; ++k) {
        const std::uint64_t v = (k < 4 ? low : high) >> (16 * (k % 4));
        words[k / kPerWord] |= entry(v) << (8 * sizeof(D) * (k % kPerWord));
      }
      for (std::size_t w = 0; w < sizeof(D); ++w) std::memcpy(target + i * sizeof(D) + 8 * w, &words[w], 8);
    }
    for (; i < m; ++i) {
      const Bits y = static_cast<Bits>(entry(value_at(source, i)));
      std::memcpy(target + i * sizeof(D), &y, sizeof(D));
    }
  }

  // The values an entry's source matches, as find_entry matches them: the value itself; for a
  // float16 source also the other zero, and for a NaN source every NaN.
  template <class Visit>
  static void for_each_match(S source, Visit visit) {
    const std::uint16_t v = std::bit_cast<std::uint16_t>(source);
    if constexpr (std::is_same_v<S, f16>) {
      if (is_nan_value(source)) {
        for (std::uint32_t m = 0x7c01; m <= 0x7fff; ++m) {
          visit(static_cast<std::uint16_t>(m));
          visit(static_cast<std::uint16_t>(m | 0x8000u));
        }
        return;
      }
      if ((v & 0x7fffu) == 0) {
        visit(std::uint16_t{0});
        visit(std::uint16_t{0x8000});
        return;
      }
    }
    visit(v);
  }

  // The values some entry matches. A float16 map's NaN sources all match the same values, so
  // only the first is visited.
  static void mark_mapped(std::span<const MapEntry<S, D>> map, std::uint64_t* mapped) {
    bool nan_seen = false;
    for (const MapEntry<S, D>& entry : map) {
      if (is_nan_value(entry.source)) {
        if (nan_seen) continue;
        nan_seen = true;
      }
      for_each_match(entry.source, [mapped](std::uint16_t v) { mapped[v >> 6] |= std::uint64_t{1} << (v & 63u); });
    }
  }

  // Every value that no entry matches, a chunk of consecutive values at a time, by the plain
  // blocks and, for what they leave, the rule; a value whose rule fails gets its bit. A chunk that
  // the map covers whole is skipped.
  void convert_unmapped(const std::uint64_t* mapped, PlainBlocks plain, RuleRef<S, D> rule) {
    constexpr std::size_t kChunk = 1024;
    alignas(64) std::uint16_t values[kChunk];
    for (std::size_t first = 0; first < kValues; first += kChunk) {
      std::uint64_t covered = ~std::uint64_t{0};
      for (std::size_t w = first / 64; w < (first + kChunk) / 64; ++w) covered &= mapped[w];
      if (covered == ~std::uint64_t{0}) continue;
      for (std::size_t k = 0; k < kChunk; ++k) values[k] = static_cast<std::uint16_t>(first + k);
      const SourceRun<S> source(values, kChunk);
      const TargetRun<D> target(targets_ + first * sizeof(D), kChunk);
      // A value that fails gets its bit, and the rule goes on after it.
      const auto leftover = [&](std::size_t i, std::size_t stop) -> RuleEnd {
        for (RuleEnd left = rule(source, target, i, stop); left.error; left = rule(source, target, i, stop)) {
          const std::size_t v = first + left.at;
          fails_[v >> 6] |= std::uint64_t{1} << (v & 63u);
          i = left.at + 1;
        }
        return {stop, std::nullopt};
      };
      run_blocks(source, target, 0, kChunk, plain.block, plain.loop, leftover);
    }
  }

  // The entries' targets over the values they match, the last entry first so that the first
  // matching entry's stays; of a float16 map's NaN sources only the first is written.
  void write_entries(std::span<const MapEntry<S, D>> map) {
    const MapEntry<S, D>* first_nan = nullptr;
    for (const MapEntry<S, D>& entry : map) {
      if (is_nan_value(entry.source)) {
        first_nan = &entry;
        break;
      }
    }
    const auto write = [this](const MapEntry<S, D>& entry) {
      for_each_match(entry.source, [this, &entry](std::uint16_t v) {
        std::memcpy(targets_ + std::size_t{v} * sizeof(D), &entry.target, sizeof(D));
      });
    };
    for (std::size_t e = map.size(); e-- > 0;)
      if (!is_nan_value(map[e].source)) write(map[e]);
    if (first_nan != nullptr) write(*first_nan);
  }

  std::uint64_t* fails_ = nullptr;
  std::byte* targets_ = nullptr;
  bool any_fails_ = false;
};

}  // namespace tessaline
