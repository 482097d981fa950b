#pragma once
// What the scalar-map tests hold every road to: the element rule with the map, one element at a
// time, and the setting and place that a failure names.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <type_traits>
#include <unordered_map>
#include <vector>

#include "bits.hpp"
#include "tessaline/convert.hpp"
#include "tessaline/element_types.hpp"
#include "tessaline/modes.hpp"
#include "tessaline/pair_table.hpp"
#include "tessaline/scalar_map.hpp"

namespace tessaline::testing {

template <class S, class D>
using Map = std::vector<MapEntry<S, D>>;

struct Setting {
  RoundingMode mode;
  std::optional<OutOfRangeMode> range;
};

// How widely a test sweeps the settings: a few per family that fail differently (enough for
// what does not depend on the mode, such as the roads a map takes), or every setting that picks a
// mapped loop of its own (the float-to-integer loops by mode and range rule, the float targets'
// by mode, and float64 -> float32's by range too).
enum class Sweep { Few, EveryMappedLoop };

// The settings a pair's maps are run under. The first one fails wherever the target cannot hold
// a value.
template <class S, class D>
std::vector<Setting> settings(Sweep sweep = Sweep::Few) {
  using Row = PairInfo<S, D>;
  const std::optional<OutOfRangeMode> none;
  const std::optional<OutOfRangeMode> clamp = OutOfRangeMode::Clamp;
  const std::optional<OutOfRangeMode> wrap = OutOfRangeMode::Wrap;
  const bool every = sweep == Sweep::EveryMappedLoop;
  if constexpr (Row::kind == PairKind::Direct) {
    return {{RoundingMode::NearestEven, none}};
  } else if constexpr (Row::family == Family::II) {
    // No rounding between integers: a mode the conversion must ignore.
    return {{RoundingMode::NearestEven, none},
            {RoundingMode::NearestEven, clamp},
            {every ? RoundingMode::NearestEven : RoundingMode::TowardsNegative, wrap}};
  } else if constexpr (Row::family == Family::FI) {
    if (!every)
      return {{RoundingMode::NearestEven, none}, {RoundingMode::NearestEven, clamp}, {RoundingMode::TowardsNegative, wrap}};
    std::vector<Setting> out;
    for (RoundingMode m : {RoundingMode::NearestEven, RoundingMode::NearestAway, RoundingMode::TowardsNegative})
      for (std::optional<OutOfRangeMode> r : {none, clamp, wrap}) out.push_back({m, r});
    return out;
  } else {
    constexpr bool kMappedByMode = (Row::family == Family::IF && !std::is_same_v<D, f16>) ||
                                   (std::is_same_v<S, f64> && std::is_same_v<D, f32>);
    if (!every)
      return {{RoundingMode::NearestEven, none}, {RoundingMode::TowardsZero, clamp}, {RoundingMode::TowardsPositive, none}};
    if (!kMappedByMode)
      return {{RoundingMode::NearestEven, none}, {RoundingMode::NearestEven, clamp}, {RoundingMode::TowardsZero, none}};
    std::vector<Setting> out;
    for (RoundingMode m : {RoundingMode::NearestEven, RoundingMode::NearestAway, RoundingMode::TowardsZero,
                           RoundingMode::TowardsPositive, RoundingMode::TowardsNegative})
      for (std::optional<OutOfRangeMode> r : {none, clamp}) out.push_back({m, r});
    return out;
  }
}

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
    if (map_source_equals(x, from_bits<S>(0))) return 0;
    return bits_of(x);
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
