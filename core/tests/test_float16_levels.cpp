// The float16 loops of each instruction level, called directly so that every level this
// processor can run is checked, bit for bit against the element path's software conversions.
#include <gtest/gtest.h>

#include <bit>
#include <cstdint>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "conversions/float_to_float.hpp"
#include "levels/kernels.hpp"
#include "levels_under_test.hpp"
#include "float16/float16_soft.hpp"

namespace tessaline {
namespace {

struct LevelLoops {
  const char* name;
  Loop to_f32;
  Loop to_f64;
  Loop nearest;
  Loop nearest_check;
  bool usable;
};

// Every level's float16 loops, from the tables the conversions pick from: at each level whose
// loops differ from the one below it, and usable where it runs here.
std::vector<LevelLoops> levels() {
  namespace ff = float_to_float_detail;
  std::vector<LevelLoops> out;
  // Generic is always usable; other levels need the level and F16C to run here.
  for (const Level level : testing::all_levels()) {
    const LevelLoops loops{level == Level::Generic ? "generic" : "f16c",
                           ff::f16_to_f32_widen_loops.at_level(level),
                           ff::f16_to_f64_widen_loops.at_level(level),
                           ff::f32_to_f16_nearest_loops.at_level(level),
                           ff::f32_to_f16_nearest_check_loops.at_level(level),
                           level == Level::Generic || (testing::runs_here(level) && testing::f16c_runs_here())};
    // A level whose four loops equal those of the level just before it is skipped, so identical
    // loops are tested once. Only adjacent levels are compared.
    if (!out.empty() && out.back().to_f32 == loops.to_f32 && out.back().to_f64 == loops.to_f64 &&
        out.back().nearest == loops.nearest && out.back().nearest_check == loops.nearest_check)
      continue;
    out.push_back(loops);
  }
  return out;
}

// The lengths include zero and values on either side of 8, 16 and 64, so both whole blocks and
// leftover tails are written.
constexpr std::size_t kLengths[] = {0, 1, 7, 8, 9, 15, 16, 17, 63, 64, 65, 1000};
constexpr unsigned char kSentinel = 0xa5;

// A run `offset` bytes past an aligned address, with sentinel bytes after it.
struct Buffer {
  std::vector<unsigned char> bytes;
  std::size_t offset;
  // The 16 extra sentinel bytes after the run catch writes past its end. The offset shifts the
  // run's start within the vector's storage.
  Buffer(std::size_t size, std::size_t off) : bytes(size + off + 16, kSentinel), offset(off) {}
  std::byte* data() { return reinterpret_cast<std::byte*>(bytes.data() + offset); }
  template <class T>
  T at(std::size_t i) const {
    T v;
    // memcpy reads an element at any offset without needing alignment.
    std::memcpy(&v, bytes.data() + offset + i * sizeof(T), sizeof(T));
    return v;
  }
  bool untouched_from(std::size_t byte) const {
    for (std::size_t b = offset + byte; b < bytes.size(); ++b)
      if (bytes[b] != kSentinel) return false;
    return true;
  }
};

template <class T>
Buffer buffer_of(const std::vector<T>& values, std::size_t offset) {
  Buffer b(values.size() * sizeof(T), offset);
  // The copy is skipped for an empty vector, whose data() may be null, since memcpy needs valid
  // pointers even for zero bytes.
  if (!values.empty()) std::memcpy(b.data(), values.data(), values.size() * sizeof(T));
  return b;
}

std::vector<float16> every_half_pattern() {
  std::vector<float16> v;
  for (std::uint32_t h = 0; h <= 0xffff; ++h) v.push_back(float16{static_cast<std::uint16_t>(h)});
  return v;
}

TEST(Float16Levels, WideningMatchesTheElementConversion) {
  const std::vector<float16> all = every_half_pattern();
  for (const LevelLoops& level : levels()) {
    if (!level.usable) continue;
    // Offsets 1 and 3 misalign both the 2-byte sources and the 4- and 8-byte outputs.
    for (std::size_t offset : {0, 1, 3}) {
      SCOPED_TRACE(std::string(level.name) + " offset " + std::to_string(offset));
      Buffer source = buffer_of(all, offset);
      Buffer wide32(all.size() * 4, offset), wide64(all.size() * 8, offset);
      level.to_f32(source.data(), wide32.data(), all.size());
      level.to_f64(source.data(), wide64.data(), all.size());
      for (std::size_t i = 0; i < all.size(); ++i) {
        const float want = f16_to_f32_soft(all[i]);
        ASSERT_EQ(std::bit_cast<std::uint32_t>(wide32.at<float>(i)), std::bit_cast<std::uint32_t>(want))
            << std::hex << all[i].bits;
        // The f64 expectation is the software float result widened to double, which is exact.
        ASSERT_EQ(std::bit_cast<std::uint64_t>(wide64.at<double>(i)),
                  std::bit_cast<std::uint64_t>(static_cast<double>(want)))
            << std::hex << all[i].bits;
      }
      ASSERT_TRUE(wide32.untouched_from(all.size() * 4));
      ASSERT_TRUE(wide64.untouched_from(all.size() * 8));
    }
  }
}

TEST(Float16Levels, ShortRunsWriteExactlyTheirLength) {
  std::mt19937_64 rng(0x16);
  for (const LevelLoops& level : levels()) {
    if (!level.usable) continue;
    for (std::size_t n : kLengths) {
      SCOPED_TRACE(std::string(level.name) + " n " + std::to_string(n));
      std::vector<float16> halves(n);
      std::vector<float> floats(n);
      for (std::size_t i = 0; i < n; ++i) {
        // Random half patterns include NaNs and infinities; the floats stay finite.
        halves[i] = float16{static_cast<std::uint16_t>(rng())};
        floats[i] = std::bit_cast<float>(static_cast<std::uint32_t>(rng() % 0x47800000u));  // finite, mostly in range
      }
      Buffer h = buffer_of(halves, 1), f = buffer_of(floats, 1);
      Buffer wide32(n * 4, 1), wide64(n * 8, 1), narrow(n * 2, 1);
      level.to_f32(h.data(), wide32.data(), n);
      level.to_f64(h.data(), wide64.data(), n);
      level.nearest(f.data(), narrow.data(), n);
      EXPECT_TRUE(wide32.untouched_from(n * 4));
      EXPECT_TRUE(wide64.untouched_from(n * 8));
      EXPECT_TRUE(narrow.untouched_from(n * 2));
      for (std::size_t i = 0; i < n; ++i) {
        ASSERT_EQ(std::bit_cast<std::uint32_t>(wide32.at<float>(i)),
                  std::bit_cast<std::uint32_t>(f16_to_f32_soft(halves[i])));
        ASSERT_EQ(narrow.at<float16>(i).bits, f32_to_f16_soft(floats[i]).bits);
      }
    }
  }
}

// float32 inputs that reach every case of the narrowing: ties, subnormal results, the edge at
// 65520, infinities and NaNs, and random patterns.
std::vector<float> narrowing_inputs(std::mt19937_64& rng, std::size_t count) {
  std::vector<float> v;
  // Takes each edge and the three patterns below it, with both signs, for 64 values; random full
  // patterns, NaNs included, fill the rest.
  for (std::uint32_t edge : {std::bit_cast<std::uint32_t>(0x1p-25f), std::bit_cast<std::uint32_t>(0x1p-14f),
                             std::bit_cast<std::uint32_t>(1.0f + 0x1p-11f), std::bit_cast<std::uint32_t>(65504.0f),
                             std::bit_cast<std::uint32_t>(65520.0f), 0x7f800000u, 0x7fc00000u, 0x7f800001u})
    for (std::uint32_t d = 0; d < 4; ++d)
      for (std::uint32_t sign : {0u, 0x80000000u}) v.push_back(std::bit_cast<float>((edge - d) ^ sign));
  while (v.size() < count) v.push_back(std::bit_cast<float>(static_cast<std::uint32_t>(rng())));
  return v;
}

TEST(Float16Levels, NarrowingMatchesTheElementConversion) {
  std::mt19937_64 rng(0xf32);
  std::vector<float> values = narrowing_inputs(rng, 200000);
  for (const LevelLoops& level : levels()) {
    if (!level.usable) continue;
    // Offsets 2 and 3 place the 4-byte sources and 2-byte targets off their natural alignment in
    // different ways.
    for (std::size_t offset : {0, 2, 3}) {
      SCOPED_TRACE(std::string(level.name) + " offset " + std::to_string(offset));
      Buffer source = buffer_of(values, offset), target(values.size() * 2, offset);
      level.nearest(source.data(), target.data(), values.size());
      for (std::size_t i = 0; i < values.size(); ++i)
        ASSERT_EQ(target.at<float16>(i).bits, f32_to_f16_soft(values[i]).bits)
            << std::hex << std::bit_cast<std::uint32_t>(values[i]);
      ASSERT_TRUE(target.untouched_from(values.size() * 2));
    }
  }
}

// The checked loop stops at the start of the first whole block that holds a finite value
// whose float16 is an infinity; NaNs and infinities themselves never stop it.
TEST(Float16Levels, CheckedNarrowingStopsAtTheBlockOfTheFirstOverflow) {
  std::mt19937_64 rng(0xc4ec);
  for (const LevelLoops& level : levels()) {
    if (!level.usable) continue;
    for (std::size_t n : kLengths) {
      // An overflow_at of at least n places no overflow. The values 0, 5, 8 and 23 put it at block
      // starts and in block middles.
      for (std::size_t overflow_at : {std::size_t{0}, std::size_t{5}, std::size_t{8}, std::size_t{23}, n}) {
        SCOPED_TRACE(std::string(level.name) + " n " + std::to_string(n) + " overflow at " +
                     std::to_string(overflow_at));
        std::vector<float> values(n);
        for (std::size_t i = 0; i < n; ++i) {
          // 65519.996f is the float just below 65520, so it narrows to 65504 without overflowing.
          // The infinity and the NaN must not stop the loop.
          const float specials[] = {std::bit_cast<float>(0x7f800000u), std::bit_cast<float>(0xffc00001u), 65519.996f,
                                    -65519.996f};
          values[i] =
              i % 5 == 0 ? specials[rng() % 4] : static_cast<float>(static_cast<double>(rng() % 131000) / 2 - 32750);
        }
        // 65520 is the smallest tie that rounds to infinity, and -1e30 overflows far below the
        // range.
        if (overflow_at < n) values[overflow_at] = (rng() & 1) ? 65520.0f : -1e30f;
        Buffer source = buffer_of(values, 1), target(n * 2, 1);
        const std::size_t done = level.nearest_check(source.data(), target.data(), n).index;
        // For example, an overflow at 23 gives 16. With no overflow and n = 17 the result is also
        // 16, so the tail after the last whole block of eight is left to the caller.
        const std::size_t want = overflow_at < n ? overflow_at / 8 * 8 : n / 8 * 8;
        ASSERT_EQ(done, want);
        for (std::size_t i = 0; i < done; ++i)
          ASSERT_EQ(target.at<float16>(i).bits, f32_to_f16_soft(values[i]).bits) << i;
        // Nothing may be written from the stop point on, not even the elements of the stopping
        // block before the overflow.
        ASSERT_TRUE(target.untouched_from(done * 2));
      }
    }
  }
}

}  // namespace
}  // namespace tessaline
