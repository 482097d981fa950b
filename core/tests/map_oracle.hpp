#pragma once
// What the scalar-map tests hold every road to: the element rule with the map, one element at a
// time, and the setting and place that a failure names.
#include <bit>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <type_traits>
#include <unordered_map>
#include <vector>

#include "tessaline/convert.hpp"
#include "tessaline/element_types.hpp"
#include "tessaline/modes.hpp"
#include "tessaline/scalar_map.hpp"

namespace tessaline::testing {

template <class S, class D>
using Map = std::vector<MapEntry<S, D>>;

// The unsigned integer of T's width, whose values are T's bit patterns.
template <class T>
using Bits = std::conditional_t<sizeof(T) == 1, std::uint8_t,
                                std::conditional_t<sizeof(T) == 2, std::uint16_t,
                                                   std::conditional_t<sizeof(T) == 4, std::uint32_t, std::uint64_t>>>;

struct Setting {
  RoundingMode mode;
  std::optional<OutOfRangeMode> range;
};

// One element by the element rule with the map: the entry's target, or the element converted
// alone without a map (a one-element run takes no block loop and no map structure).
template <class S, class D>
CastResult rule_alone(S x, D& out, const CastOptions<S, D>& options) {
  const CastOptions<S, D> plain{{}, options.rounding, options.out_of_range};
  return convert<S, D>(SourceRun<S>(&x, 1), TargetRun<D>(&out, 1), plain);
}

template <class S, class D>
CastResult one_element(S x, D& out, const CastOptions<S, D>& options) {
  if (const MapEntry<S, D>* entry = find_entry(std::span<const MapEntry<S, D>>(options.scalar_map), x)) {
    out = entry->target;
    return std::nullopt;
  }
  return rule_alone(x, out, options);
}

// one_element for many elements of one map and setting, in the time of a hash lookup per element
// where the map is long: a value can only match an entry whose source it equals (or both NaNs),
// so each value, as the map compares them, is held with the first entry whose source it is; an
// element whose value is no source's goes to the conversion alone.
template <class S, class D>
class ElementOracle {
 public:
  explicit ElementOracle(const CastOptions<S, D>& options) : options_(options) {
    for (const MapEntry<S, D>& entry : options.scalar_map) first_.emplace(compared(entry.source), &entry);
  }

  CastResult operator()(S x, D& out) const {
    if (const auto found = first_.find(compared(x)); found != first_.end()) {
      out = found->second->target;
      return std::nullopt;
    }
    return rule_alone(x, out, options_);
  }

 private:
  // What the map compares of a value: every NaN alike, the zeros alike, otherwise its bits (two
  // other values of a type are equal only with the same bits).
  static std::uint64_t compared(S x) {
    // No float's bits; an integer whose bits are all ones only costs a scan.
    constexpr std::uint64_t kAnyNan = ~std::uint64_t{0};
    if (is_nan_value(x)) return kAnyNan;
    if (map_source_equals(x, std::bit_cast<S>(Bits<S>{0}))) return 0;
    return std::bit_cast<Bits<S>>(x);
  }

  const CastOptions<S, D>& options_;
  std::unordered_map<std::uint64_t, const MapEntry<S, D>*> first_;  // emplace keeps the first
};

template <class S, class D>
std::string where(const Setting& s, std::size_t map_size, const std::string& what, std::size_t n) {
  return std::string(ElementTraits<S>::name) + "->" + std::string(ElementTraits<D>::name) + " mode " +
         std::to_string(int(s.mode)) + " range " + (s.range ? std::to_string(int(*s.range)) : "none") + " map " +
         std::to_string(map_size) + " " + what + " n " + std::to_string(n);
}

}  // namespace tessaline::testing
