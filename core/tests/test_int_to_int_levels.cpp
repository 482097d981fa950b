// The integer-to-integer loops of each instruction level, called directly so that every level
// is checked on this machine, against the element rule computed with exact integers.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "conversions/int_to_int.hpp"
#include "levels/kernels.hpp"
#include "levels_under_test.hpp"
#include "tessaline/cpu_features.hpp"
#include "tessaline/pair_table.hpp"

namespace tessaline {
namespace {

using Wide = __int128;

template <class S, class D>
struct LevelCase {
  static constexpr Wide lo = std::max<Wide>(std::numeric_limits<S>::min(), std::numeric_limits<D>::min());
  static constexpr Wide hi = std::min<Wide>(std::numeric_limits<S>::max(), std::numeric_limits<D>::max());

  static std::vector<S> values(std::mt19937_64& rng, std::size_t n) {
    // With the edges of the 32-bit ranges, and 64-bit values whose low half alone is in D's range
    // (or a sign away from it), where a 64-bit clamp that reads the halves apart goes wrong.
    constexpr Wide k32 = Wide(1) << 32;
    const Wide specials[] = {std::numeric_limits<S>::min(), std::numeric_limits<S>::max(), -1, 0, 1, lo, hi, lo - 1,
                             hi + 1, k32 / 2 - 1, k32 / 2, -k32 / 2, -k32 / 2 - 1, k32 - 1, k32, -k32 + 5, k32 + 5,
                             -k32 - 5, k32 * 7 + hi, -k32 + lo};
    std::vector<S> v(n);
    for (auto& x : v) {
      const Wide pick = specials[rng() % std::size(specials)];
      const bool special =
          rng() % 3 == 0 && pick >= std::numeric_limits<S>::min() && pick <= std::numeric_limits<S>::max();
      x = special ? static_cast<S>(pick) : static_cast<S>(rng());
    }
    return v;
  }

  static D clamped(S x) { return static_cast<D>(x < lo ? lo : (x > hi ? hi : Wide(x))); }
  static D wrapped(S x) {
    const Wide width = Wide(1) << (8 * sizeof(D));
    Wide r = Wide(x) % width;
    if (r < 0) r += width;
    if (r > std::numeric_limits<D>::max()) r -= width;
    return static_cast<D>(r);
  }

  static void check_level(const char* level, Loop clamp, Loop wrap, Loop checked) {
    std::mt19937_64 rng(0x5eed);
    for (std::size_t n : {0, 1, 3, 63, 64, 65, 127, 128, 200, 1000}) {
      SCOPED_TRACE(std::string(level) + " n=" + std::to_string(n));
      const std::vector<S> source = values(rng, n);
      // Odd byte offsets: the loops must not assume alignment.
      std::vector<std::byte> src_bytes(n * sizeof(S) + 1), dst_bytes(n * sizeof(D) + 1 + sizeof(D));
      if (n != 0) std::memcpy(src_bytes.data() + 1, source.data(), n * sizeof(S));
      auto target = [&](std::size_t i) {
        D v;
        std::memcpy(&v, dst_bytes.data() + 1 + i * sizeof(D), sizeof(D));
        return v;
      };
      const std::byte guard{0x5a};
      auto reset = [&] { std::fill(dst_bytes.begin(), dst_bytes.end(), guard); };

      reset();
      clamp(src_bytes.data() + 1, dst_bytes.data() + 1, n);
      for (std::size_t i = 0; i < n; ++i) ASSERT_EQ(target(i), clamped(source[i])) << "clamp at " << i;
      ASSERT_EQ(dst_bytes[1 + n * sizeof(D)], guard) << "clamp wrote past the run";

      reset();
      wrap(src_bytes.data() + 1, dst_bytes.data() + 1, n);
      for (std::size_t i = 0; i < n; ++i) ASSERT_EQ(target(i), wrapped(source[i])) << "wrap at " << i;
      ASSERT_EQ(dst_bytes[1 + n * sizeof(D)], guard) << "wrap wrote past the run";

      // What the checked loop wrote is the plain value.
      reset();
      const std::size_t done = checked(src_bytes.data() + 1, dst_bytes.data() + 1, n).index;
      std::size_t first_outside = n;
      for (std::size_t i = 0; i < n; ++i)
        if (Wide(source[i]) < lo || Wide(source[i]) > hi) {
          first_outside = i;
          break;
        }
      // Whole blocks of 64 only, up to the block that holds the first value outside.
      ASSERT_EQ(done, std::min(first_outside / 64, n / 64) * 64);
      for (std::size_t i = 0; i < done; ++i) ASSERT_EQ(Wide(target(i)), Wide(source[i]));
      for (std::size_t i = done * sizeof(D); i < dst_bytes.size() - 1; ++i) ASSERT_EQ(dst_bytes[1 + i], guard);
    }
  }

  // Every level that runs here and has loops of its own, from the tables the conversion picks from.
  static void check() {
    Loop below[3] = {};
    for (const Level level : testing::all_levels()) {
      if (!testing::runs_here(level)) continue;
      const Loop loops[3] = {int_clamp_loops<S, D>.at_level(level), int_wrap_loops<S, D>.at_level(level),
                             int_checked_loops<S, D>.at_level(level)};
      if (std::equal(loops, loops + 3, below)) continue;
      std::copy(loops, loops + 3, below);
      check_level(level_name(level), loops[0], loops[1], loops[2]);
    }
  }
};

struct LevelPair {
  const char* name;
  void (*check)();
};

#define TESSALINE_LEVEL_CASE(S, D) LevelPair{#S "_to_" #D, &LevelCase<S, D>::check},
const LevelPair kLevelPairs[] = {TESSALINE_PAIRS(II, Engine, TESSALINE_LEVEL_CASE)};

class IntToIntLevels : public ::testing::TestWithParam<std::size_t> {};

TEST_P(IntToIntLevels, EveryLevelFollowsTheElementRule) { kLevelPairs[GetParam()].check(); }

INSTANTIATE_TEST_SUITE_P(EnginePairs, IntToIntLevels, ::testing::Range<std::size_t>(0, std::size(kLevelPairs)),
                         [](const auto& info) { return std::string(kLevelPairs[info.param].name); });

}  // namespace
}  // namespace tessaline
