// Every float->float engine pair against the exact model: a finite element is rounded from its
// exact value by integer arithmetic under the mode, once, with IEEE overflow per mode; an
// infinity stays, a NaN becomes the NaN a hardware conversion makes of it (float16 -> float16
// keeps every bit), and a finite element that becomes an infinity fails unless out_of_range is
// clamp. All 65536 float16 patterns to every target; float32 and float64 sources at and between
// the target's values, at their ties and ulp neighbours, at the range edges and at random.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "exact_float.hpp"
#include "float_target_model.hpp"
#include "tessaline/convert.hpp"

namespace tessaline {
namespace {

using namespace float_target_model;
using exact::to_double;

#if defined(__SANITIZE_ADDRESS__)
constexpr std::size_t kRandomCount = 800;  // instrumented code is several times slower
#else
constexpr std::size_t kRandomCount = 6000;
#endif

template <class S, class D>
Outcome model(S x, RoundingMode mode, Range range) {
  const exact::Decomposed d = exact::decompose(x);
  if (d.cls == exact::Decomposed::NaN) {
    if constexpr (std::is_same_v<S, D>) return {true, bits_of(x)};
    return {true, exact::converted_nan_bits<S, D>(x)};
  }
  using F = exact::Format<D>;
  const std::uint64_t sign_bit = std::uint64_t{1} << (F::exponent_bits + F::fraction_bits);
  const std::uint64_t infinity = ((std::uint64_t{1} << F::exponent_bits) - 1) << F::fraction_bits;
  if (d.cls == exact::Decomposed::Infinite) return {true, infinity | (d.negative ? sign_bit : 0)};
  const std::uint64_t bits = exact::round_bits<D>(exact::dyadic_of(x), mode);
  if ((bits & ~sign_bit) == infinity && range != OutOfRangeMode::Clamp) {
    const double m = largest_finite<D>();
    return {false, 0, to_double(x), -m, m};
  }
  return {true, bits};
}

template <class T>
T neighbour(T x, int steps) {  // `steps` values up (or down) from x, on T's own grid
  for (; steps > 0; --steps) x = std::nextafter(x, std::numeric_limits<T>::infinity());
  for (; steps < 0; ++steps) x = std::nextafter(x, -std::numeric_limits<T>::infinity());
  return x;
}

// Inputs for a narrowing pair: D's own values and the midpoints between neighbours, each with
// its S neighbours (and for float64 -> float16 the points just off a midpoint that a detour
// through float32 would move onto it); the overflow edge; every kind of special; random bit
// patterns and random values inside D's range.
template <class S, class D>
std::vector<S> narrowing_inputs(std::mt19937_64& rng) {
  using Bits = testing::Bits<S>;
  std::set<Bits> picked;
  const auto add = [&](double v) {
    const S s = static_cast<S>(v);
    for (S t : {s, -s}) picked.insert(bits_of(t));
  };
  const auto add_around = [&](double v, int reach) {
    for (int k = -reach; k <= reach; ++k) add(static_cast<double>(neighbour(static_cast<S>(v), k)));
  };

  const std::uint64_t max_bits =
      bits_of(from_bits<D>(exact::round_bits<D>({false, 1, 100000}, RoundingMode::TowardsZero)));
  std::vector<std::uint64_t> anchors = {0, 1, 2, 3, max_bits, max_bits - 1};
  const std::uint64_t smallest_normal = std::uint64_t{1} << exact::Format<D>::fraction_bits;
  for (std::uint64_t b : {smallest_normal - 1, smallest_normal, smallest_normal + 1}) anchors.push_back(b);
  const std::uint64_t one = bits_of(exact::from_double<D>(1.0));
  for (std::uint64_t b : {one - 1, one, one + 1, one + 2}) anchors.push_back(b);
  for (std::size_t i = 0; i < kRandomCount / 20; ++i) anchors.push_back(rng() % max_bits);
  for (std::uint64_t b : anchors) {
    const double v = to_double(from_bits<D>(b));
    const double next = b == max_bits ? 2 * v - to_double(from_bits<D>(b - 1)) : to_double(from_bits<D>(b + 1));
    const double mid = (v + next) / 2;  // exact: two neighbours of D
    add_around(v, 2);
    add_around(mid, 2);
    if constexpr (sizeof(S) == 8 && sizeof(D) == 2) {
      for (double off : {0x1p-26, 0x1p-30, 0x1p-40})  // within half a float32 step of the midpoint
        for (double sign : {-1.0, 1.0}) add(mid + sign * off * mid);
    }
  }
  for (double v : {0x1p-200, 1e-50, 1e39, 1e300, static_cast<double>(std::numeric_limits<S>::max()),
                   static_cast<double>(std::numeric_limits<S>::denorm_min())})
    add_around(v, 1);
  for (std::size_t i = 0; i < kRandomCount; ++i) {
    picked.insert(static_cast<Bits>(rng()));  // any pattern: NaNs, infinities, huge and tiny values
    const double in_range = std::ldexp(static_cast<double>(rng() >> 11) / 0x1p53,
                                       static_cast<int>(rng() % (exact::Format<D>::fraction_bits + 40)) - 30);
    add(in_range * to_double(from_bits<D>(max_bits)) / 0x1p10);
  }
  for (Bits nan : {Bits(~Bits{0} >> 1), Bits(bits_of(std::numeric_limits<S>::quiet_NaN()) | 1),
                   Bits(bits_of(std::numeric_limits<S>::infinity()) | 1),
                   Bits(bits_of(std::numeric_limits<S>::infinity()) | (Bits{1} << (sizeof(S) * 8 - 12)))}) {
    picked.insert(nan);
    picked.insert(static_cast<Bits>(nan | (Bits{1} << (sizeof(S) * 8 - 1))));
  }
  add(std::numeric_limits<double>::infinity());
  std::vector<S> values;
  for (Bits b : picked) values.push_back(from_bits<S>(b));
  std::shuffle(values.begin(), values.end(), rng);
  return values;
}

template <class S, class D>
std::vector<S> inputs(std::mt19937_64& rng) {
  if constexpr (std::is_same_v<S, f16>) {
    std::vector<S> values;
#if defined(__SANITIZE_ADDRESS__)
    constexpr std::uint32_t stride = 3;
#else
    constexpr std::uint32_t stride = 1;
#endif
    for (std::uint32_t b = 0; b <= 0xffff; b += stride) values.push_back(f16{static_cast<std::uint16_t>(b)});
    std::shuffle(values.begin(), values.end(), rng);
    return values;
  } else if constexpr (sizeof(D) > sizeof(S)) {
    std::vector<S> values;  // float32 -> float64: random patterns of every kind
    for (std::size_t i = 0; i < kRandomCount; ++i)
      values.push_back(from_bits<S>(rng()));
    for (S s : {S(0), -S(0), std::numeric_limits<S>::infinity(), -std::numeric_limits<S>::infinity(),
                std::numeric_limits<S>::max(), std::numeric_limits<S>::denorm_min(),
                from_bits<S>(0x7f800001), from_bits<S>(0xffbfffff)})
      values.push_back(s);
    return values;
  } else {
    return narrowing_inputs<S, D>(rng);
  }
}

template <class S, class D>
ScalarMap<S, D> some_map(const std::vector<S>& values, std::mt19937_64& rng) {
  ScalarMap<S, D> map;
  for (int i = 0; i < 5; ++i) map.push_back({values[rng() % values.size()], from_bits<D>(rng())});
  map.push_back({exact::from_double<S>(std::numeric_limits<double>::quiet_NaN()), from_bits<D>(7)});
  map.push_back({exact::from_double<S>(-0.0), from_bits<D>(9)});  // also maps +0
  return map;
}

using FloatFloatPairs = TESSALINE_MODEL_ENGINE_PAIRS(FF);

struct PairNames {
  template <class P>
  static std::string GetName(int) {
    return std::string(ElementTraits<typename P::Source>::name) + "_to_" +
           std::string(ElementTraits<typename P::Target>::name);
  }
};

template <class Pair>
class FloatToFloatModel : public ::testing::Test {};
TYPED_TEST_SUITE(FloatToFloatModel, FloatFloatPairs, PairNames);

TYPED_TEST(FloatToFloatModel, EveryElementUnderEverySettingMatchesTheExactModel) {
  using S = typename TypeParam::Source;
  using D = typename TypeParam::Target;
  std::mt19937_64 rng(0x3f0000u + sizeof(S) * 16 + sizeof(D));
  const std::vector<S> values = inputs<S, D>(rng);
  check_all_settings<S, D>(values, some_map<S, D>(values, rng), model<S, D>);
}

// Nearest-even float64 -> float32 is the compiler's own conversion (nearest even on this
// target); float16 has none, and the exact model covers it.
TEST(FloatToFloatNearestEven, Float64ToFloat32IsTheCompilersConversion) {
  std::mt19937_64 rng(0x4f0000u);
  std::vector<f64> values = narrowing_inputs<f64, f32>(rng);
  std::erase_if(values, [](f64 x) { return std::isinf(static_cast<f32>(x)) && !std::isinf(x); });  // those fail
  std::vector<f32> out(values.size());
  const CastOptions<f64, f32> options{{}, RoundingMode::NearestEven, std::nullopt};
  const CastResult result =
      convert<f64, f32>(SourceRun<f64>(values.data(), values.size()), TargetRun<f32>(out.data(), out.size()), options);
  ASSERT_FALSE(result.has_value()) << result->fmt();
  for (std::size_t i = 0; i < values.size(); ++i)
    ASSERT_EQ(bits_of(out[i]), bits_of(static_cast<f32>(values[i])))
        << value_text(values[i]);
}

}  // namespace
}  // namespace tessaline
