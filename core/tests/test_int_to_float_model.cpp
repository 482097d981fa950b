// Every integer->float engine pair against the exact model: the stored value is the exact
// integer rounded by integer arithmetic under the mode, with IEEE overflow per mode, whatever
// the out-of-range setting. Exhaustive for the 8- and 16-bit sources; the wider ones on every
// bound, around 2^11, 2^24, 2^53, 2^63 and 2^64, at ties and their neighbours, and at random.
#include <gtest/gtest.h>

#include <algorithm>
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
using exact::i128;

#if defined(__SANITIZE_ADDRESS__)
constexpr std::size_t kRandomCount = 1500;  // instrumented code is several times slower
#else
constexpr std::size_t kRandomCount = 12000;
#endif

template <class S, class D>
Outcome model(S x, RoundingMode mode, Range) {
  return {true, exact::round_bits<D>(exact::dyadic_of_integer(x), mode)};
}

template <class S>
bool fits(i128 v) {
  return v >= static_cast<i128>(std::numeric_limits<S>::min()) && v <= static_cast<i128>(std::numeric_limits<S>::max());
}

template <class S, class D>
std::vector<S> inputs(std::mt19937_64& rng) {
  std::vector<S> values;
  if constexpr (sizeof(S) <= 2) {
    for (i128 v = std::numeric_limits<S>::min(); v <= std::numeric_limits<S>::max(); ++v)
      values.push_back(static_cast<S>(v));
    return values;
  } else {
    constexpr int p = exact::precision<D>;
    std::set<i128> picked;
    const auto add = [&](i128 v) {
      for (i128 s : {v, -v})
        if (fits<S>(s)) picked.insert(s);
    };
    const i128 limits[] = {std::numeric_limits<S>::min(), std::numeric_limits<S>::max(), 65504, 65519, 65520, 65535};
    for (i128 a : limits)
      for (int d = -3; d <= 3; ++d) add(a + d);
    // At each power of two: the integers around it, and the first few representable values of
    // D above it with the ties and the integers next to them. Spacing 2^(k - p + 1).
    for (int k = 0; k <= 64; ++k) {
      const i128 base = i128{1} << k;
      for (int d = -3; d <= 3; ++d) add(base + d);
      if (k >= p) {
        const i128 half_step = i128{1} << (k - p);
        for (int j = 1; j <= 9; ++j)
          for (int d = -1; d <= 1; ++d) add(base + j * half_step + d);
        for (int j = 1; j <= 5; ++j)
          for (int d = -1; d <= 1; ++d) add(base - j * half_step + d);  // just below: half the spacing
      }
    }
    // Random integers of every width, a third of them pushed onto a tie or next to it.
    constexpr int kBits = std::numeric_limits<S>::digits;
    for (std::size_t i = 0; i < kRandomCount; ++i) {
      const int width = 1 + static_cast<int>(rng() % kBits);
      i128 v = static_cast<i128>(rng() & (width == 64 ? ~std::uint64_t{0} : (std::uint64_t{1} << width) - 1));
      v |= i128{1} << (width - 1);
      if (width > p && i % 3 == 0) {
        const int dropped = width - p;
        v = (v >> dropped << dropped) | (i128{1} << (dropped - 1));  // a tie
        v += static_cast<int>(rng() % 3) - 1;
      }
      add(v);
    }
    values.assign(picked.begin(), picked.end());
    std::shuffle(values.begin(), values.end(), rng);
    return values;
  }
}

template <class S, class D>
ScalarMap<S, D> some_map(const std::vector<S>& values, std::mt19937_64& rng) {
  ScalarMap<S, D> map;
  for (int i = 0; i < 5; ++i)
    map.push_back(
        {values[rng() % values.size()], from_bits<D>(rng() & ((std::uint64_t{1} << (8 * sizeof(D) - 1)) - 1))});
  map.push_back({map[0].source, from_bits<D>(0)});  // a duplicate source: the first entry wins
  return map;
}

template <class Pair>
class IntToFloatModel : public ::testing::Test {};

using IntFloatPairs = TESSALINE_MODEL_ENGINE_PAIRS(IF);
#define TESSALINE_COUNT(S, D) +1
// Every integer type to float16, and int32, uint32, int64, uint64 to float32 and the 64-bit
// ones to float64, which can round.
static_assert(0 TESSALINE_PAIRS(IF, Engine, TESSALINE_COUNT) == 14);
#undef TESSALINE_COUNT

struct PairNames {
  template <class P>
  static std::string GetName(int) {
    return std::string(ElementTraits<typename P::Source>::name) + "_to_" +
           std::string(ElementTraits<typename P::Target>::name);
  }
};
TYPED_TEST_SUITE(IntToFloatModel, IntFloatPairs, PairNames);

TYPED_TEST(IntToFloatModel, EveryElementUnderEverySettingMatchesTheExactModel) {
  using S = typename TypeParam::Source;
  using D = typename TypeParam::Target;
  std::mt19937_64 rng(0x1f0000u + sizeof(S) * 16 + sizeof(D));
  const std::vector<S> values = inputs<S, D>(rng);
  check_all_settings<S, D>(values, some_map<S, D>(values, rng), model<S, D>);
}

// Nearest-even is the compiler's own conversion, which rounds to nearest even on this target
// (float16 has none: the exact model covers it).
template <class S, class D>
void expect_nearest_even_is_the_compilers_conversion() {
  if constexpr (!std::is_same_v<D, f16>) {
    SCOPED_TRACE(std::string(ElementTraits<S>::name) + " -> " + std::string(ElementTraits<D>::name));
    std::mt19937_64 rng(0x2f0000u + sizeof(S));
    const std::vector<S> values = inputs<S, D>(rng);
    std::vector<D> out(values.size());
    const CastOptions<S, D> options{{}, RoundingMode::NearestEven, std::nullopt};
    const CastResult result =
        convert<S, D>(SourceRun<S>(values.data(), values.size()), TargetRun<D>(out.data(), out.size()), options);
    ASSERT_FALSE(result.has_value());
    for (std::size_t i = 0; i < values.size(); ++i)
      ASSERT_EQ(bits_of(out[i]), bits_of(static_cast<D>(values[i]))) << value_text(values[i]);
  }
}

TEST(IntToFloatNearestEven, IsTheCompilersConversion) {
#define TESSALINE_CHECK(S, D) expect_nearest_even_is_the_compilers_conversion<S, D>();
  TESSALINE_PAIRS(IF, Engine, TESSALINE_CHECK)
#undef TESSALINE_CHECK
}

}  // namespace
}  // namespace tessaline
