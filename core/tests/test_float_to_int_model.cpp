// Every float->integer instance against a reference model computed with exact integer
// arithmetic: the source value is decomposed into significand and exponent, rounded to an
// integer from its exact fraction, compared with bounds obtained by exact rounding of the target
// limits, and the Wrap reduction's rounded intermediates are modelled as exact sums followed by
// one correct rounding to the source precision.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "exact_float.hpp"
#include "fast_path_expect.hpp"
#include "tessaline/convert.hpp"

namespace tessaline {
namespace {

using exact::i128;
using exact::Integral;
using exact::to_double;
using Range = std::optional<OutOfRangeMode>;

constexpr RoundingMode kModes[] = {RoundingMode::NearestEven, RoundingMode::TowardsZero, RoundingMode::TowardsPositive,
                                   RoundingMode::TowardsNegative, RoundingMode::NearestAway};
const Range kRanges[] = {std::nullopt, OutOfRangeMode::Clamp, OutOfRangeMode::Wrap};
constexpr double kInf = std::numeric_limits<double>::infinity();

// An integer or an infinity, ordered as numbers.
struct Ext {
  int inf = 0;  // -1: -infinity, +1: +infinity, 0: finite
  i128 v = 0;
  friend bool operator<(const Ext& a, const Ext& b) {
    if (a.inf != b.inf) return a.inf < b.inf;
    return a.inf == 0 && a.v < b.v;
  }
  double as_double() const { return inf ? inf * kInf : static_cast<double>(v); }  // exact for values of S
};

template <class S>
constexpr int kPrecision = exact::precision<S>;

// An integer limit of D rounded to S: nearest even; float16 goes through binary32 first and
// overflows to infinity above its largest finite value, 65504. float32 and float64 hold every
// 64-bit limit.
template <class S>
Ext limit_in(i128 v) {
  if constexpr (std::is_same_v<S, f16>) {
    const i128 r = exact::round_to_precision(exact::round_to_precision(v, kPrecision<f32>), kPrecision<f16>);
    if (r > 65504) return {1, 0};
    if (r < -65504) return {-1, 0};
    return {0, r};
  } else {
    return {0, exact::round_to_precision(v, kPrecision<S>)};
  }
}

template <class D>
constexpr int kBits = std::numeric_limits<D>::digits + (std::numeric_limits<D>::is_signed ? 1 : 0);

struct Outcome {
  bool ok;
  i128 stored;
  CastError::Kind kind;
  double value, min, max;
};

template <class D>
i128 saturate(Ext r) {
  const i128 lo = std::numeric_limits<D>::min(), hi = std::numeric_limits<D>::max();
  if (r.inf) return r.inf < 0 ? lo : hi;
  return std::clamp(r.v, lo, hi);
}

template <class S, class D>
Outcome model(S x, RoundingMode mode, Range range) {
  const exact::Decomposed parts = exact::decompose(x);
  if (parts.cls == exact::Decomposed::NaN) return {false, 0, CastError::Kind::NonFinite, NAN, 0, 0};

  const Ext lo = limit_in<S>(std::numeric_limits<D>::min());
  const Ext hi = limit_in<S>(std::numeric_limits<D>::max());
  const double huge_threshold = 0x1p120;
  const bool huge = parts.cls == exact::Decomposed::Finite && std::fabs(to_double(x)) >= huge_threshold;

  Ext r;
  if (huge) {
    r = {0, 0};  // stands for x itself: integral and beyond every bound; handled below
  } else {
    const Integral integral = exact::round_to_integral(x, mode);
    r = integral.cls == Integral::PosInf ? Ext{1, 0} : integral.cls == Integral::NegInf ? Ext{-1, 0} : Ext{0, integral.value};
  }
  const double r_double = huge ? to_double(x) : r.as_double();
  const bool below = huge ? to_double(x) < 0 : r < lo;
  const bool above = huge ? to_double(x) > 0 : hi < r;

  if (!range) {
    if (below || above) return {false, 0, CastError::Kind::OutOfRange, r_double, lo.as_double(), hi.as_double()};
    return {true, saturate<D>(r), CastError::Kind::NonFinite, 0, 0, 0};
  }
  if (*range == OutOfRangeMode::Clamp) {
    if (huge) return {true, saturate<D>(Ext{below ? -1 : 1, 0}), CastError::Kind::NonFinite, 0, 0, 0};
    return {true, saturate<D>(below ? lo : above ? hi : r), CastError::Kind::NonFinite, 0, 0, 0};
  }
  if (r.inf) return {false, 0, CastError::Kind::NonFinite, r_double, 0, 0};
  if (!(below || above)) return {true, saturate<D>(r), CastError::Kind::NonFinite, 0, 0, 0};

  const i128 width = i128{1} << kBits<D>;
  const i128 d_min = std::numeric_limits<D>::min();
  if constexpr (std::is_same_v<S, f16>) {
    // Exact residue modulo 2^bits, placed in [min D, max D].
    i128 m = (r.v - d_min) % width;
    if (m < 0) m += width;
    return {true, m + d_min, CastError::Kind::NonFinite, 0, 0, 0};
  } else {
    if (huge) {
      // |x| >= 2^120 is a multiple of 2^67 or more, so x - lo rounds back to x, its remainder
      // by the width (at most 2^64) is 0, and the result is lo.
      return {true, saturate<D>(lo), CastError::Kind::NonFinite, 0, 0, 0};
    }
    const auto rnd = [](i128 v) { return exact::round_to_precision(v, kPrecision<S>); };
    const i128 d = rnd(r.v - lo.v);
    i128 t = d % width;  // truncated quotient: the sign of d, like fmod
    if (t < 0) t = rnd(t + width);
    return {true, saturate<D>(Ext{0, rnd(t + lo.v)}), CastError::Kind::NonFinite, 0, 0, 0};
  }
}

// ---- inputs -------------------------------------------------------------------------------------

template <class S>
S next_toward(S x, bool up) {
  return std::nextafter(x, up ? std::numeric_limits<S>::infinity() : -std::numeric_limits<S>::infinity());
}

// Values around each bound of D and its Wrap width, halves and quarters there, their neighbouring
// floats, random values of every magnitude up to 2^124, and the special values.
template <class S, class D>
std::vector<S> inputs(std::mt19937_64& rng) {
  std::vector<S> values;
  if constexpr (std::is_same_v<S, f16>) {
    for (std::uint32_t bits = 0; bits <= 0xffff; ++bits) values.push_back(f16{static_cast<std::uint16_t>(bits)});
    return values;
  } else {
    const long double dmin = static_cast<long double>(std::numeric_limits<D>::min());
    const long double dmax = static_cast<long double>(std::numeric_limits<D>::max());
    const long double width = std::ldexp(1.0L, kBits<D>);
    const long double anchors[] = {0,         dmin,          dmax,         dmin - 1,     dmax + 1,
                                   width,     -width,        2 * width,    1.5L * width, -1.5L * width,
                                   width - 1, -(width - 1),  0x1p23L,      0x1p24L,      0x1p52L,
                                   0x1p53L,   -0x1p31L,      0x1p31L,      0x1p63L,      0x1p64L,
                                   -0x1p63L,  -0x1p64L,      dmax + width, dmin - width};
    for (long double a : anchors) {
      for (int quarter = -16; quarter <= 16; ++quarter) {
        const S c = static_cast<S>(a + quarter / 4.0L);
        S below = c, above = c;
        values.push_back(c);
        for (int step = 0; step < 3; ++step) {
          below = next_toward(below, false);
          above = next_toward(above, true);
          values.push_back(below);
          values.push_back(above);
        }
      }
    }
    using Bits = std::conditional_t<std::is_same_v<S, f32>, std::uint32_t, std::uint64_t>;
    constexpr int fraction_bits = exact::Format<S>::fraction_bits;
    constexpr int bias = (1 << (sizeof(S) * 8 - fraction_bits - 2)) - 1;
    for (int i = 0; i < 6000; ++i) {
      const int exponent = static_cast<int>(rng() % (i < 4000 ? 72 : 128)) - 4;  // 2^-4 .. 2^123
      const Bits fraction = static_cast<Bits>(rng()) & ((Bits{1} << fraction_bits) - 1);
      const Bits sign = (rng() & 1) ? Bits{1} << (sizeof(S) * 8 - 1) : 0;
      values.push_back(std::bit_cast<S>(static_cast<Bits>(sign | (Bits(exponent + bias) << fraction_bits) | fraction)));
    }
    for (int i = 0; i < 2000; ++i) {  // halves k + 0.5 near the range of D
      const long double k = std::floor(std::ldexp(static_cast<long double>(rng() >> 11), kBits<D> - 52)) -
                            (std::numeric_limits<D>::is_signed ? width / 2 : 0);
      values.push_back(static_cast<S>(k + 0.5L));
    }
    const S inf = std::numeric_limits<S>::infinity();
    const S nan = std::numeric_limits<S>::quiet_NaN();
    for (S special : {S(0), -S(0), inf, -inf, nan, -nan, std::numeric_limits<S>::denorm_min(), std::numeric_limits<S>::max(),
                      -std::numeric_limits<S>::max(), static_cast<S>(0x1p120), static_cast<S>(-0x1p120),
                      std::nextafter(S(0.5), S(0)), -std::nextafter(S(0.5), S(0)), S(0.5), S(-0.5)})
      values.push_back(special);
    if constexpr (std::is_same_v<S, f64>) {
      values.push_back(1e300);
      values.push_back(-1e300);
    }
    std::shuffle(values.begin(), values.end(), rng);
    return values;
  }
}

// ---- comparison ----------------------------------------------------------------------------------

std::string range_name(Range range) { return range ? (*range == OutOfRangeMode::Clamp ? "clamp" : "wrap") : "none"; }

template <class S, class D>
std::string describe(S x, RoundingMode mode, Range range) {
  char text[64];
  std::snprintf(text, sizeof text, "%.17g", to_double(x));
  return std::string(ElementTraits<S>::name) + " " + text + " -> " + std::string(ElementTraits<D>::name) + " mode " +
         std::to_string(int(mode)) + " range " + range_name(range);
}

bool same_number(double a, double b) { return (std::isnan(a) && std::isnan(b)) || (a == b && std::signbit(a) == std::signbit(b)); }

template <class D>
constexpr D kSentinel = static_cast<D>(0x5a5a5a5a5a5a5a5aULL);

// Element by element: each value alone, under every mode and every range rule.
template <class S, class D>
void check_each_element(const std::vector<S>& values) {
  for (RoundingMode mode : kModes) {
    for (Range range : kRanges) {
      const CastOptions<S, D> options{{}, mode, range};
      for (const S& x : values) {
        D out = kSentinel<D>;
        const CastResult got = convert_slice_float_to_int<S, D>(SourceRun<S>(&x, 1), TargetRun<D>(&out, 1), options);
        const Outcome want = model<S, D>(x, mode, range);
        if (want.ok) {
          ASSERT_FALSE(got.has_value()) << describe<S, D>(x, mode, range) << ": " << got->fmt();
          ASSERT_EQ(static_cast<i128>(out), want.stored) << describe<S, D>(x, mode, range);
        } else {
          ASSERT_TRUE(got.has_value()) << describe<S, D>(x, mode, range) << " stored " << static_cast<long double>(out);
          ASSERT_EQ(got->kind, want.kind) << describe<S, D>(x, mode, range);
          const double value = want.kind == CastError::Kind::OutOfRange && out_of_range_names_the_element<S, D>(mode, range)
                                   ? to_double(x)
                                   : want.value;
          ASSERT_TRUE(same_number(got->value, value)) << describe<S, D>(x, mode, range) << ": " << got->fmt();
          if (want.kind == CastError::Kind::OutOfRange) {
            ASSERT_TRUE(same_number(got->min, want.min)) << describe<S, D>(x, mode, range) << ": " << got->fmt();
            ASSERT_TRUE(same_number(got->max, want.max)) << describe<S, D>(x, mode, range) << ": " << got->fmt();
          }
          ASSERT_EQ(out, kSentinel<D>) << describe<S, D>(x, mode, range);
        }
      }
    }
  }
}

// Whole runs with a scalar map: mapped elements take their target, the first failure ends the
// run with the elements after it untouched.
template <class S, class D>
void check_runs_with_map(const std::vector<S>& values, std::mt19937_64& rng) {
  ScalarMap<S, D> map;
  for (int i = 0; i < 6; ++i) map.push_back({values[rng() % values.size()], static_cast<D>(rng())});
  map.push_back({exact::from_double<S>(NAN), static_cast<D>(17)});
  map.push_back({exact::from_double<S>(kInf), static_cast<D>(18)});
  map.push_back({exact::from_double<S>(-kInf), static_cast<D>(19)});

  const auto lookup = [&](S x) -> const MapEntry<S, D>* {
    const double xd = to_double(x);
    for (const auto& e : map) {
      const double sd = to_double(e.source);
      if (std::isnan(xd) ? std::isnan(sd) : sd == xd) return &e;
    }
    return nullptr;
  };

  for (RoundingMode mode : kModes) {
    for (Range range : kRanges) {
      std::vector<D> target(values.size(), kSentinel<D>);
      const CastOptions<S, D> options{map, mode, range};
      const CastResult got = convert_slice_float_to_int<S, D>(SourceRun<S>(values.data(), values.size()),
                                                              TargetRun<D>(target.data(), target.size()), options);
      std::size_t i = 0;
      for (; i < values.size(); ++i) {
        if (const MapEntry<S, D>* e = lookup(values[i])) {
          ASSERT_EQ(target[i], e->target) << "mapped " << describe<S, D>(values[i], mode, range);
          continue;
        }
        const Outcome want = model<S, D>(values[i], mode, range);
        if (!want.ok) {
          ASSERT_TRUE(got.has_value()) << describe<S, D>(values[i], mode, range);
          ASSERT_EQ(got->kind, want.kind) << describe<S, D>(values[i], mode, range);
          ASSERT_TRUE(same_number(got->value, want.value)) << describe<S, D>(values[i], mode, range);
          break;
        }
        ASSERT_EQ(static_cast<i128>(target[i]), want.stored) << describe<S, D>(values[i], mode, range);
      }
      if (i == values.size()) {
        ASSERT_FALSE(got.has_value()) << got->fmt();
      } else {
        for (std::size_t j = i; j < values.size(); ++j) ASSERT_EQ(target[j], kSentinel<D>) << "index " << j;
      }
    }
  }
}

template <class Pair>
class FloatToIntModel : public ::testing::Test {};

template <class S, class D>
struct Pair {
  using Source = S;
  using Target = D;
};

using FloatIntPairs =
    ::testing::Types<Pair<f16, i8>, Pair<f16, i16>, Pair<f16, i32>, Pair<f16, i64>, Pair<f16, u8>, Pair<f16, u16>,
                     Pair<f16, u32>, Pair<f16, u64>, Pair<f32, i8>, Pair<f32, i16>, Pair<f32, i32>, Pair<f32, i64>,
                     Pair<f32, u8>, Pair<f32, u16>, Pair<f32, u32>, Pair<f32, u64>, Pair<f64, i8>, Pair<f64, i16>,
                     Pair<f64, i32>, Pair<f64, i64>, Pair<f64, u8>, Pair<f64, u16>, Pair<f64, u32>, Pair<f64, u64>>;

struct PairNames {
  template <class P>
  static std::string GetName(int) {
    return std::string(ElementTraits<typename P::Source>::name) + "_to_" + std::string(ElementTraits<typename P::Target>::name);
  }
};
TYPED_TEST_SUITE(FloatToIntModel, FloatIntPairs, PairNames);

TYPED_TEST(FloatToIntModel, EveryElementMatchesTheExactModel) {
  using S = typename TypeParam::Source;
  using D = typename TypeParam::Target;
  std::mt19937_64 rng(0x5eed0000u + kBits<D> * 7 + sizeof(S));
  check_each_element<S, D>(inputs<S, D>(rng));
}

TYPED_TEST(FloatToIntModel, RunsWithAScalarMapMatchTheExactModel) {
  using S = typename TypeParam::Source;
  using D = typename TypeParam::Target;
  std::mt19937_64 rng(0xabc00000u + kBits<D> * 7 + sizeof(S));
  std::vector<S> values = inputs<S, D>(rng);
  std::shuffle(values.begin(), values.end(), rng);
  check_runs_with_map<S, D>(values, rng);
}

}  // namespace
}  // namespace tessaline
