// Conversion as if the caller's runs were separate arrays, for every pair.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <type_traits>

#include "tessaline/convert.hpp"

namespace tessaline {
namespace {

template <class S, class D>
bool runs_overlap(SourceRun<S> source, TargetRun<D> target, std::size_t n) {
  // An empty run covers no bytes, so it overlaps nothing.
  if (n == 0) return false;
  // As addresses: pointers into unrelated objects may not be compared with <.
  const auto in = reinterpret_cast<std::uintptr_t>(source.bytes());
  const auto out = reinterpret_cast<std::uintptr_t>(target.bytes());
  // The byte ranges overlap when each starts before the other ends; e.g. an i16 source at 100 and
  // an i32 target at 104 with n = 4: 100 < 120 and 104 < 108, so they overlap.
  return in < out + n * sizeof(D) && out < in + n * sizeof(S);
}

template <class S, class D>
bool runs_coincide(SourceRun<S> source, TargetRun<D> target) {
  // Same start and same element width: each element is read and written at one place.
  return sizeof(S) == sizeof(D) &&
         reinterpret_cast<std::uintptr_t>(source.bytes()) == reinterpret_cast<std::uintptr_t>(target.bytes());
}

struct Free {
  void operator()(std::byte* p) const { std::free(p); }
};

}  // namespace

template <Element S, Element D>
SeparatedResult convert_separated(SourceRun<S> source, TargetRun<D> target, const CastOptions<S, D>& options) {
  // The run is as long as the shorter of the two.
  const std::size_t n = std::min(source.size(), target.size());
  constexpr bool plain_copy_pair = std::is_same_v<S, D> && PairInfo<S, D>::kind == PairKind::Direct;
  const bool plain_copy = plain_copy_pair && options.scalar_map.empty();
  // Only a partial overlap that is not a plain copy needs a snapshot; every other case converts
  // directly.
  if (plain_copy || runs_coincide(source, target) || !runs_overlap(source, target, n)) {
    return {convert<S, D>(source, target, options)};
  }
  // Owned by Free, released on every return; a failed allocation returns no result with the second
  // field set.
  std::unique_ptr<std::byte, Free> snapshot(static_cast<std::byte*>(std::malloc(n * sizeof(S))));
  if (!snapshot) return {std::nullopt, true};
  std::memcpy(snapshot.get(), source.bytes(), n * sizeof(S));
  // Reading from the copy, writes into target cannot change source elements not yet read.
  return {convert<S, D>(SourceRun<S>(snapshot.get(), n), target, options)};
}

#define TESSALINE_INSTANTIATE(S, D) \
  template SeparatedResult convert_separated<S, D>(SourceRun<S>, TargetRun<D>, const CastOptions<S, D>&);
TESSALINE_PAIRS(Any, Any, TESSALINE_INSTANTIATE)
#undef TESSALINE_INSTANTIATE

}  // namespace tessaline
