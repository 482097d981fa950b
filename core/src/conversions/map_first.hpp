#pragma once
// The element loop every conversion shares: the scalar map first, then the conversion's own rule.
#include <cstddef>
#include <optional>
#include <span>
#include <type_traits>

#include "tessaline/cast_error.hpp"
#include "tessaline/runs.hpp"
#include "tessaline/scalar_map.hpp"

namespace tessaline {

// Where a run of elements by the rule stopped: at its end, or at the failing element, with its
// error.
struct RuleEnd {
  std::size_t at;
  CastResult error;
};

template <class S, class D>
class RuleRef;

// Elements [begin, end) by rule(x, y), as for convert_elements without the map: the first error
// stops it, the elements before the failing one written and that one untouched. The rule is a
// family's element rule, inlined here, or a RuleRef to one.
template <class S, class D, class Rule>
RuleEnd convert_by_rule(SourceRun<S> source, TargetRun<D> target, std::size_t begin, std::size_t end,
                        const Rule& rule) {
  if constexpr (std::is_same_v<Rule, RuleRef<S, D>>) {
    return rule(source, target, begin, end);
  } else {
    for (std::size_t i = begin; i < end; ++i) {
      D y;
      if (CastResult error = rule(source[i], y)) return {i, error};
      target.store(i, y);
    }
    return {end, std::nullopt};
  }
}

// Elements [begin, end) in index order. With Mapped, the first entry whose source equals the
// element wins and its target is stored as given (a NaN target keeps its payload); every other
// element goes to rule(x, y), which sets y and returns nothing, or returns the element's error.
// The first error ends the loop, with the elements before it written and it untouched.
template <bool Mapped, class S, class D, class Rule>
CastResult convert_elements(SourceRun<S> source, TargetRun<D> target, std::size_t begin, std::size_t end,
                            std::span<const MapEntry<S, D>> map, Rule rule) {
  if constexpr (!Mapped) {
    return convert_by_rule(source, target, begin, end, rule).error;
  } else if constexpr (std::is_same_v<Rule, RuleRef<S, D>>) {
    return rule.mapped(source, target, begin, end, map);
  } else {
    for (std::size_t i = begin; i < end; ++i) {
      const S x = source[i];
      if (const MapEntry<S, D>* entry = find_entry(map, x)) {
        target.store(i, entry->target);
        continue;
      }
      D y;
      if (CastResult error = rule(x, y)) return error;
      target.store(i, y);
    }
    return std::nullopt;
  }
}

// A family's element rule behind pointers, which run it over a range of elements at a time,
// without the map (convert_by_rule) or with it (convert_elements). The roads of a map longer than
// the short blocks take (map_roads.hpp), which hand the rule only the elements their own loops
// leave, take it so, and are compiled once per pair instead of once per rounding mode and range
// setting (the float -> integer pairs have fifteen of each).
template <class S, class D>
class RuleRef {
 public:
  // The rule must outlive the reference.
  template <class Rule>
  explicit RuleRef(const Rule& rule) : rule_(&rule), run_(&run<Rule>), run_mapped_(&run_mapped<Rule>) {}

  RuleEnd operator()(SourceRun<S> source, TargetRun<D> target, std::size_t begin, std::size_t end) const {
    return run_(rule_, source, target, begin, end);
  }

  // One element, as the rule itself is called: sets y, or returns the error and leaves y alone.
  CastResult operator()(S x, D& y) const { return (*this)(SourceRun<S>(&x, 1), TargetRun<D>(&y, 1), 0, 1).error; }

  CastResult mapped(SourceRun<S> source, TargetRun<D> target, std::size_t begin, std::size_t end,
                    std::span<const MapEntry<S, D>> map) const {
    return run_mapped_(rule_, source, target, begin, end, map);
  }

 private:
  template <class Rule>
  static RuleEnd run(const void* rule, SourceRun<S> source, TargetRun<D> target, std::size_t begin,
                     std::size_t end) {
    return convert_by_rule(source, target, begin, end, *static_cast<const Rule*>(rule));
  }
  template <class Rule>
  static CastResult run_mapped(const void* rule, SourceRun<S> source, TargetRun<D> target, std::size_t begin,
                               std::size_t end, std::span<const MapEntry<S, D>> map) {
    return convert_elements<true>(source, target, begin, end, map, *static_cast<const Rule*>(rule));
  }

  const void* rule_;
  RuleEnd (*run_)(const void*, SourceRun<S>, TargetRun<D>, std::size_t, std::size_t);
  CastResult (*run_mapped_)(const void*, SourceRun<S>, TargetRun<D>, std::size_t, std::size_t,
                            std::span<const MapEntry<S, D>>);
};

// The same over a whole run, with the map or without, as the run's map is.
template <class S, class D, class Rule>
CastResult convert_elements(SourceRun<S> source, TargetRun<D> target, std::size_t n,
                            std::span<const MapEntry<S, D>> map, Rule rule) {
  if (map.empty()) return convert_elements<false>(source, target, 0, n, map, rule);
  return convert_elements<true>(source, target, 0, n, map, rule);
}

}  // namespace tessaline
