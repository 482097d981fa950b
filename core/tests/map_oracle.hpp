#pragma once
// What the scalar-map tests hold every road to: the element rule with the map, one element at a
// time, and the setting and place that a failure names.
#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "tessaline/convert.hpp"
#include "tessaline/element_types.hpp"
#include "tessaline/modes.hpp"
#include "tessaline/scalar_map.hpp"

namespace tessaline::testing {

template <class S, class D>
using Map = std::vector<MapEntry<S, D>>;

struct Setting {
  RoundingMode mode;
  std::optional<OutOfRangeMode> range;
};

// One element by the element rule with the map: the entry's target, or the element converted
// alone without a map (a one-element run takes no block loop and no map structure).
template <class S, class D>
CastResult one_element(S x, D& out, const CastOptions<S, D>& options) {
  if (const MapEntry<S, D>* entry = find_entry(std::span<const MapEntry<S, D>>(options.scalar_map), x)) {
    out = entry->target;
    return std::nullopt;
  }
  const CastOptions<S, D> plain{{}, options.rounding, options.out_of_range};
  return convert<S, D>(SourceRun<S>(&x, 1), TargetRun<D>(&out, 1), plain);
}

template <class S, class D>
std::string where(const Setting& s, std::size_t map_size, const std::string& what, std::size_t n) {
  return std::string(ElementTraits<S>::name) + "->" + std::string(ElementTraits<D>::name) + " mode " +
         std::to_string(int(s.mode)) + " range " + (s.range ? std::to_string(int(*s.range)) : "none") + " map " +
         std::to_string(map_size) + " " + what + " n " + std::to_string(n);
}

}  // namespace tessaline::testing
