// Every float->integer instance against a reference model computed with exact integer
// arithmetic: the source value is decomposed into significand and exponent, rounded to an
// integer from its exact fraction, compared with the exact limits of the target, and reduced
// under Wrap modulo 2^bits with __int128 arithmetic.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "error_number_print.hpp"
#include "bits.hpp"
#include "exact_float.hpp"
#include "fast_path_expect.hpp"
#include "tessaline/convert.hpp"
#include "tessaline/pair_table.hpp"

namespace tessaline {
namespace {

using exact::i128;
using exact::Integral;
using exact::to_double;
using Range = std::optional<OutOfRangeMode>;

// The five rounding modes; with the three entries of kRanges below, every input is checked under
// fifteen combinations.
constexpr RoundingMode kModes[] = {RoundingMode::NearestEven, RoundingMode::TowardsZero, RoundingMode::TowardsPositive,
                                   RoundingMode::TowardsNegative, RoundingMode::NearestAway};
// No rule (nullopt) makes any out-of-range result fail, while Clamp and Wrap store something
// instead.
const Range kRanges[] = {std::nullopt, OutOfRangeMode::Clamp, OutOfRangeMode::Wrap};
constexpr double kInf = std::numeric_limits<double>::infinity();

// The full width of D in bits: digits counts only value bits, so signed types add one for the
// sign, giving 32 for both int32_t (31 digits) and uint32_t (32 digits).
template <class D>
constexpr int kBits = std::numeric_limits<D>::digits + (std::numeric_limits<D>::is_signed ? 1 : 0);

// The model's expected result: either ok with the stored value, or a failure of kind with the
// reported value and, for OutOfRange, D's limits as min and max.
struct Outcome {
  bool ok;
  i128 stored;
  ErrorKind kind;
  ErrorNumber value = 0.0, min = 0.0, max = 0.0;
};

// A success; kind is filled only because the aggregate needs a value, and the checks read it only
// when ok is false.
Outcome stores(i128 v) { return {true, v, ErrorKind::NonFinite}; }

// An integral value as the engine reports it: a binary64 (exact for every value of S).
double as_double(const Integral& r) {
  // Infinities round to themselves, so the class carries their sign into the value an error
  // reports.
  if (r.cls == Integral::PosInf) return kInf;
  if (r.cls == Integral::NegInf) return -kInf;
  return static_cast<double>(r.value);
}

// Rounds x exactly under mode, then applies the range rule: none fails outside D, Clamp stores the
// nearer limit, Wrap reduces modulo 2^kBits. Example for u8 under Wrap: 300.4 rounds to 300 under
// NearestEven, and (300 - 0) % 256 = 44 is stored.
template <class S, class D>
Outcome model(S x, RoundingMode mode, Range range) {
  const exact::Decomposed parts = exact::decompose(x);
  // NaN fails under every rule, Clamp included, and reports NaN as its value.
  if (parts.cls == exact::Decomposed::NaN) return {false, 0, ErrorKind::NonFinite, NAN};

  // The limits of every D up to 64 bits fit in i128, so the comparisons below are exact integer
  // ones.
  const i128 d_min = std::numeric_limits<D>::min(), d_max = std::numeric_limits<D>::max();
  // From 2^120 on, x is integral already and a multiple of 2^67 at least, so its residue modulo
  // any width here is 0; the model's 128-bit integers stop short of such values.
  const bool huge = parts.cls == exact::Decomposed::Finite && std::fabs(to_double(x)) >= 0x1p120;

  // For huge values r stays default and is not read: below and above come from the sign of x, and
  // such values are always out of range.
  Integral r;
  if (!huge) r = exact::round_to_integral(x, mode);
  const double r_double = huge ? to_double(x) : as_double(r);
  const bool infinite = !huge && r.cls != Integral::Finite;
  // Huge or infinite values lie beyond every D's limits, so only their sign decides which side.
  const bool below = huge || infinite ? r_double < 0 : r.value < d_min;
  const bool above = huge || infinite ? r_double > 0 : r.value > d_max;

  // Without a rule the error reports the rounded value, not x: 255.6 to u8 under NearestEven
  // reports 256 with bounds 0 and 255.
  if (!range) {
    if (below || above)
      return {false, 0, ErrorKind::OutOfRange, r_double, std::numeric_limits<D>::min(), std::numeric_limits<D>::max()};
    return stores(r.value);
  }
  // Clamp never fails for a non-NaN value; infinities take the limit of their sign.
  if (*range == OutOfRangeMode::Clamp) return stores(below ? d_min : above ? d_max : r.value);
  // Under Wrap an infinity has no residue and fails as non-finite.
  if (infinite) return {false, 0, ErrorKind::NonFinite, r_double};
  if (!(below || above)) return stores(r.value);
  if (huge) return stores(0);
  const i128 width = i128{1} << kBits<D>;
  // The residue is taken from d_min so the result lands in [d_min, d_max]; for i8, 200 gives (200
  // + 128) % 256 = 72 and 72 - 128 = -56, which is 200 - 256.
  i128 m = (r.value - d_min) % width;
  // C++ % keeps the sign of the dividend, so a negative remainder is lifted by one width.
  if (m < 0) m += width;
  return stores(m + d_min);
}

// ---- inputs -------------------------------------------------------------------------------------

template <class S>
S next_toward(S x, bool up) {
  // One representable step of x towards plus or minus infinity, used to reach the floats just
  // inside and just outside each anchor.
  return std::nextafter(x, up ? std::numeric_limits<S>::infinity() : -std::numeric_limits<S>::infinity());
}

// Values around each bound of D and its Wrap width, halves and quarters there, their neighbouring
// floats, random values of every magnitude up to 2^124, and the special values.
template <class S, class D>
std::vector<S> inputs(std::mt19937_64& rng) {
  std::vector<S> values;
  // For float16 the inputs are f16 built from each value 0 to 0xffff, returned without the anchors
  // or random values below.
  if constexpr (std::is_same_v<S, f16>) {
    for (std::uint32_t bits = 0; bits <= 0xffff; ++bits) values.push_back(f16{static_cast<std::uint16_t>(bits)});
    return values;
  } else {
    const long double dmin = static_cast<long double>(std::numeric_limits<D>::min());
    const long double dmax = static_cast<long double>(std::numeric_limits<D>::max());
    // The Wrap modulus, 2^32 for i32 and u32 alike.
    const long double width = std::ldexp(1.0L, kBits<D>);
    const long double anchors[] = {0,         dmin,         dmax,          dmin - 1,  dmax + 1,     width,   -width,
                                   2 * width, 1.5L * width, -1.5L * width, width - 1, -(width - 1), 0x1p23L, 0x1p24L,
                                   0x1p52L,   0x1p53L,      -0x1p31L,      0x1p31L,   0x1p63L,      0x1p64L, -0x1p63L,
                                   -0x1p64L,  dmax + width, dmin - width,  0x1p32L,   -0x1p32L};
    for (long double a : anchors) {
      // Each anchor is tried at offsets of a quarter from -4 to +4, so halves and quarters near
      // each bound appear; at large anchors the cast to S rounds many offsets to the same value.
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
    using Bits = testing::Bits<S>;
    constexpr int fraction_bits = exact::Format<S>::fraction_bits;
    // The exponent field is the total width minus the fraction and sign bits; its bias is
    // 2^(field-1) - 1, e.g. 64 - 52 - 2 = 10 gives 1023 for binary64 and 32 - 23 - 2 = 7 gives 127
    // for binary32.
    constexpr int bias = (1 << (sizeof(S) * 8 - fraction_bits - 2)) - 1;
    for (int i = 0; i < 6000; ++i) {
      // The first 4000 exponents stay within 2^-4..2^67, around the 64-bit limits; the rest reach
      // up to 2^123.
      const int exponent = static_cast<int>(rng() % (i < 4000 ? 72 : 128)) - 4;  // 2^-4 .. 2^123
      const Bits fraction = static_cast<Bits>(rng()) & ((Bits{1} << fraction_bits) - 1);
      const Bits sign = (rng() & 1) ? Bits{1} << (sizeof(S) * 8 - 1) : 0;
      values.push_back(testing::from_bits<S>(sign | (Bits(exponent + bias) << fraction_bits) | fraction));
    }
    for (int i = 0; i < 2000; ++i) {  // halves k + 0.5 near the range of D
      // rng() >> 11 is below 2^53, so scaling by 2^(kBits-52) spans [0, 2*width); signed types
      // shift this down by width/2, covering D and beyond it on both sides.
      const long double k = std::floor(std::ldexp(static_cast<long double>(rng() >> 11), kBits<D> - 52)) -
                            (std::numeric_limits<D>::is_signed ? width / 2 : 0);
      values.push_back(static_cast<S>(k + 0.5L));
    }
    const S inf = std::numeric_limits<S>::infinity();
    const S nan = std::numeric_limits<S>::quiet_NaN();
    for (S special :
         {S(0), -S(0), inf, -inf, nan, -nan, std::numeric_limits<S>::denorm_min(), std::numeric_limits<S>::max(),
          -std::numeric_limits<S>::max(), static_cast<S>(0x1p120), static_cast<S>(-0x1p120),
          std::nextafter(S(0.5), S(0)), -std::nextafter(S(0.5), S(0)), S(0.5), S(-0.5)})
      values.push_back(special);
    if constexpr (std::is_same_v<S, f64>) {
      values.push_back(1e300);
      values.push_back(-1e300);
    }
    // Shuffled so that, in whole runs, failing values are spread among passing ones.
    std::shuffle(values.begin(), values.end(), rng);
    return values;
  }
}

// ---- comparison ----------------------------------------------------------------------------------

std::string range_name(Range range) { return range ? (*range == OutOfRangeMode::Clamp ? "clamp" : "wrap") : "none"; }

template <class S, class D>
std::string describe(S x, RoundingMode mode, Range range) {
  char text[64];
  // %.17g prints any binary64, and so any S widened to it, with enough digits to tell it apart.
  std::snprintf(text, sizeof text, "%.17g", to_double(x));
  return std::string(ElementTraits<S>::name) + " " + text + " -> " + std::string(ElementTraits<D>::name) + " mode " +
         std::to_string(int(mode)) + " range " + range_name(range);
}

// Bytes of 0x5a cut to D's width; the checks require it to survive every failing conversion.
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
          // The range-checked fast path names the element itself rather than its rounded value.
          const ErrorNumber value =
              want.kind == ErrorKind::OutOfRange && out_of_range_names_the_element<S, D>(mode, range)
                  ? ErrorNumber(to_double(x))
                  : want.value;
          ASSERT_EQ(got->value, value) << describe<S, D>(x, mode, range) << ": " << got->fmt();
          // The reported value must carry the Float tag, whatever number it holds.
          ASSERT_EQ(got->value.tag(), ErrorNumber::Tag::Float) << describe<S, D>(x, mode, range);
          if (want.kind == ErrorKind::OutOfRange) {
            // The bounds are D's limits, held as integers so that their texts are exact.
            ASSERT_EQ(got->min, want.min) << describe<S, D>(x, mode, range) << ": " << got->fmt();
            ASSERT_EQ(got->max, want.max) << describe<S, D>(x, mode, range) << ": " << got->fmt();
            ASSERT_NE(got->min.tag(), ErrorNumber::Tag::Float) << describe<S, D>(x, mode, range);
            ASSERT_NE(got->max.tag(), ErrorNumber::Tag::Float) << describe<S, D>(x, mode, range);
          }
          // A failing element must leave its target unwritten.
          ASSERT_EQ(out, kSentinel<D>) << describe<S, D>(x, mode, range);
        }
      }
    }
  }
}

// Whole runs, with or without a scalar map: mapped elements take their target, the first
// failure ends the run with the elements after it untouched. Without a map a run of unmapped
// NaNs and infinities would stop at once, so those are left out of it.
template <class S, class D>
void check_runs(std::vector<S> values, std::mt19937_64& rng, bool with_map) {
  ScalarMap<S, D> map;
  if (with_map) {
    // Six entries drawn from the inputs, mapped to random targets, then NaN and both infinities,
    // so no non-finite input stays unmapped; a source drawn twice keeps the first match in lookup.
    for (int i = 0; i < 6; ++i) map.push_back({values[rng() % values.size()], static_cast<D>(rng())});
    map.push_back({exact::from_double<S>(NAN), static_cast<D>(17)});
    map.push_back({exact::from_double<S>(kInf), static_cast<D>(18)});
    map.push_back({exact::from_double<S>(-kInf), static_cast<D>(19)});
  } else {
    std::erase_if(values, [](S x) { return !std::isfinite(to_double(x)); });
  }

  const auto lookup = [&](S x) -> const MapEntry<S, D>* {
    const double xd = to_double(x);
    for (const auto& e : map) {
      const double sd = to_double(e.source);
      // Any NaN matches a NaN entry whatever its sign; other values compare as doubles, so 0.0 and
      // -0.0 match each other.
      if (std::isnan(xd) ? std::isnan(sd) : sd == xd) return &e;
    }
    return nullptr;
  };

  for (RoundingMode mode : kModes) {
    for (Range range : kRanges) {
      // A fresh sentinel-filled target for each mode and rule, so untouched elements can be told
      // apart.
      std::vector<D> target(values.size(), kSentinel<D>);
      const CastOptions<S, D> options{map, mode, range};
      const CastResult got = convert_slice_float_to_int<S, D>(SourceRun<S>(values.data(), values.size()),
                                                              TargetRun<D>(target.data(), target.size()), options);
      std::size_t i = 0;
      for (; i < values.size(); ++i) {
        // Mapped elements never fail here, so the check moves on; only unmapped ones go to the
        // model.
        if (const MapEntry<S, D>* e = lookup(values[i])) {
          ASSERT_EQ(target[i], e->target) << "mapped " << describe<S, D>(values[i], mode, range);
          continue;
        }
        const Outcome want = model<S, D>(values[i], mode, range);
        if (!want.ok) {
          ASSERT_TRUE(got.has_value()) << describe<S, D>(values[i], mode, range);
          ASSERT_EQ(got->kind, want.kind) << describe<S, D>(values[i], mode, range);
          ASSERT_EQ(got->value, want.value) << describe<S, D>(values[i], mode, range);
          break;
        }
        ASSERT_EQ(static_cast<i128>(target[i]), want.stored) << describe<S, D>(values[i], mode, range);
      }
      // The run must succeed only when no element failed; otherwise everything from the first
      // failure on keeps the sentinel.
      if (i == values.size()) {
        ASSERT_FALSE(got.has_value()) << got->fmt();
      } else {
        for (std::size_t j = i; j < values.size(); ++j) ASSERT_EQ(target[j], kSentinel<D>) << "index " << j;
      }
    }
  }
}

template <class S, class D>
void check_pair_elements() {
  // The seed mixes kBits and sizeof(S), so each pair draws its own inputs, the same on every run.
  std::mt19937_64 rng(0x5eed0000u + kBits<D> * 7 + sizeof(S));
  check_each_element<S, D>(inputs<S, D>(rng));
}

template <class S, class D>
void check_pair_runs() {
  std::mt19937_64 rng(0xabc00000u + kBits<D> * 7 + sizeof(S));
  std::vector<S> values = inputs<S, D>(rng);
  // inputs returns float16 patterns in order, so this shuffle is what mixes failing values into
  // float16 runs.
  std::shuffle(values.begin(), values.end(), rng);
  // values is taken by value in check_runs, so the erasure in the unmapped call touches only its
  // own copy.
  check_runs<S, D>(values, rng, true);
  check_runs<S, D>(values, rng, false);
}

struct ModelPair {
  std::string_view source, target;
  void (*elements)();
  void (*runs)();
};
// TESSALINE_PAIRS expands this once per float-to-integer pair, giving one row of both checks each.
#define TESSALINE_MODEL_PAIR(S, D) \
  ModelPair{ElementTraits<S>::name, ElementTraits<D>::name, &check_pair_elements<S, D>, &check_pair_runs<S, D>},
const ModelPair kPairs[] = {TESSALINE_PAIRS(FI, Engine, TESSALINE_MODEL_PAIR)};
#undef TESSALINE_MODEL_PAIR

class FloatToIntModel : public ::testing::TestWithParam<std::size_t> {};

TEST_P(FloatToIntModel, EveryElementMatchesTheExactModel) { kPairs[GetParam()].elements(); }

// Whole runs, with a scalar map and without (the block loops), against the model.
TEST_P(FloatToIntModel, RunsMatchTheExactModel) { kPairs[GetParam()].runs(); }

// One test per row of kPairs, named source_to_target from the row's element names.
INSTANTIATE_TEST_SUITE_P(Pairs, FloatToIntModel, ::testing::Range<std::size_t>(0, std::size(kPairs)),
                         [](const auto& info) {
                           return std::string(kPairs[info.param].source) + "_to_" +
                                  std::string(kPairs[info.param].target);
                         });

}  // namespace
}  // namespace tessaline
