#pragma once
// What the map-road tests share: targets of every kind, runs of values with keys, misses and
// failing values placed where the roads' edges are, and the check of one whole conversion of such
// a run against the element rule, on guard pages.
#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <limits>
#include <optional>
#include <random>
#include <string>
#include <type_traits>
#include <vector>

#include "bits.hpp"
#include "guarded_run.hpp"
#include "map_oracle.hpp"
#include "tessaline/convert.hpp"
#include "tessaline/map_workspace.hpp"

namespace tessaline::testing {

template <class T>
constexpr bool is_float_type = std::is_floating_point_v<T> || std::is_same_v<T, f16>;

// A target of every kind: for a float target NaNs with payloads (a signalling one) and -0, for an
// integer one its limits and values between.
template <class D>
D target_number(std::size_t k) {
  if constexpr (std::is_same_v<D, f16>) {
    constexpr std::uint16_t pool[] = {0x7d55, 0x8000, 0xfc03, 0x3c00, 0xc100, 0x7c00, 0x0001};
    return from_bits<D>(pool[k % 7]);
  } else if constexpr (std::is_same_v<D, f32>) {
    constexpr std::uint32_t pool[] = {0x7f800155, 0x80000000, 0xffc00003, 0x3f800000, 0xc0200000, 0x7f800000, 1};
    return from_bits<D>(pool[k % 7]);
  } else if constexpr (std::is_same_v<D, f64>) {
    constexpr std::uint64_t pool[] = {0x7ff0000000000155, 0x8000000000000000, 0xfff8000000000003,
                                      0x3ff0000000000000, 0xc004000000000000, 0x7ff0000000000000, 1};
    return from_bits<D>(pool[k % 7]);
  } else {
    const D pool[] = {std::numeric_limits<D>::max(), std::numeric_limits<D>::min(), D{42}, D{0}, D{7}, D{1}, D{99}};
    return pool[k % 7];
  }
}

// A run of n elements: random values of S (any bits) that the conversion takes without failing,
// keys at the first, a middle and the last element of each word of 64 and in the tail, a word whose
// every element is a key and one with none, and, when `fail_at` is below n, a value that fails there
// (with a key just before it, in the same chunk).
template <class S, class D>
std::vector<S> run_values(std::mt19937_64& rng, const CastOptions<S, D>& options, std::size_t n, std::size_t fail_at,
                          bool dense) {
  const auto& map = options.scalar_map;
  const testing::ElementOracle<S, D> oracle(options);
  const auto fails = [&](S x) {
    D scratch;
    return oracle(x, scratch).has_value();
  };
  // Random bits, or for an integer source small values half the time (random bits of a wide
  // source rarely fit a narrow target).
  const auto plain = [&] {
    for (;;) {
      S x = from_bits<S>(rng());
      if constexpr (!is_float_type<S>) {
        if (rng() % 2 == 0) x = static_cast<S>(static_cast<int>(rng() % 400) - (std::is_signed_v<S> ? 100 : 0));
      }
      if (!fails(x)) return x;
    }
  };
  std::vector<S> v(n);
  for (std::size_t i = 0; i < n; ++i) v[i] = dense ? map[rng() % map.size()].source : plain();
  std::size_t k = 0;
  for (std::size_t w = 0; 64 * w < n; ++w) {
    if (w % 5 == 4) continue;  // no key at all
    for (std::size_t at : {std::size_t{0}, std::size_t{31} + w % 3, std::size_t{63}})
      if (64 * w + at < n) v[64 * w + at] = map[k++ % map.size()].source;
    if (w % 7 == 2)
      for (std::size_t at = 0; at < 64 && 64 * w + at < n; ++at) v[64 * w + at] = map[k++ % map.size()].source;
  }
  if (n > 0) v[n - 1] = map[k % map.size()].source;
  if (fail_at < n) {
    for (int tries = 0; tries < 100000; ++tries) {
      const S x = from_bits<S>(rng());
      if (fails(x)) {
        v[fail_at] = x;
        break;
      }
    }
    if (fail_at > 0) v[fail_at - 1] = map[0].source;
  }
  return v;
}

// The whole conversion on a run against a guard page (or coinciding with its target): every element
// before the first failing one as the element rule stores it, the same error, nothing written from
// the failing element on.
template <class S, class D>
void check_run(const Setting& s, const Map<S, D>& map, const std::vector<S>& values, bool in_place,
               GuardedRun::Place place, bool lend = false) {
  CastOptions<S, D> options{map, s.mode, s.range, {}};
  const std::size_t n = values.size();
  // The memory the caller lends where the road asks for it, at an odd address.
  std::vector<std::byte> lent;
  if (lend) {
    lent.resize(map_workspace_bytes<S, D>(options, n) + 1);
    options.workspace = std::span<std::byte>(lent).subspan(1);
  }
  const std::string at = where<S, D>(s, map.size(), in_place ? "in place" : "run", n);
  std::vector<D> want(n);
  CastResult want_error;
  std::size_t written = n;
  const testing::ElementOracle<S, D> oracle(options);
  for (std::size_t i = 0; i < n; ++i) {
    if ((want_error = oracle(values[i], want[i]))) {
      written = i;
      break;
    }
  }
  CastResult got;
  std::vector<D> out(n);
  if constexpr (sizeof(S) == sizeof(D)) {
    if (in_place) {
      GuardedRun both(n * sizeof(S), place);
      both.fill(values);
      got = convert<S, D>(SourceRun<S>(both.data(), n), TargetRun<D>(both.data(), n), options);
      for (std::size_t i = 0; i < n; ++i) out[i] = both.get<D>(i);
      for (std::size_t i = written; i < n; ++i)
        ASSERT_EQ(bits_of(both.get<S>(i)), bits_of(values[i])) << at << " untouched " << i;
      ASSERT_TRUE(both.canaries_intact()) << at;
    }
  }
  if (!in_place) {
    GuardedRun source(n * sizeof(S), place);
    source.fill(values);
    source.seal();
    GuardedRun target(n * sizeof(D), place);
    got = convert<S, D>(SourceRun<S>(source.data(), n), TargetRun<D>(target.data(), n), options);
    for (std::size_t i = 0; i < written; ++i) out[i] = target.get<D>(i);
    for (std::size_t b = written * sizeof(D); b < n * sizeof(D); ++b)
      ASSERT_EQ(target.data()[b], GuardedRun::kCanary) << at << " byte " << b;
    ASSERT_TRUE(target.canaries_intact()) << at;
  }
  for (std::size_t i = 0; i < written; ++i) ASSERT_EQ(bits_of(out[i]), bits_of(want[i])) << at << " element " << i;
  ASSERT_EQ(got.has_value(), want_error.has_value()) << at;
  if (want_error) {
    EXPECT_EQ(got->kind, want_error->kind) << at;
    EXPECT_EQ(got->fmt(), want_error->fmt()) << at;
  }
}


}  // namespace tessaline::testing
