// No call leaves the upper halves of the YMM registers in use. Code after a call (the caller's,
// the interpreter's, an SSE loop of the engine's own) would otherwise pay a state transition on
// every SSE instruction until the next VZEROUPPER. The processor reports the state in XINUSE
// (XGETBV with ECX = 1), bit 2; every level's loop of every family is called here directly, its
// failing runs included, and the state is read right after it returns.
#include <gtest/gtest.h>

#include <cpuid.h>

#include <cmath>
#include <cstdint>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include "levels/kernels.hpp"
#include "levels_under_test.hpp"
#include "tessaline/convert.hpp"

namespace tessaline {
namespace {

bool xinuse_readable() {
  unsigned eax = 0, ebx = 0, ecx = 0, edx = 0;
  if (!testing::runs_here(Level::Avx)) return false;
  if (__get_cpuid_count(0xd, 1, &eax, &ebx, &ecx, &edx) == 0) return false;
  return (eax & (1u << 2)) != 0;  // XGETBV with ECX = 1
}

bool upper_state_in_use() {
  std::uint32_t eax = 0, edx = 0;
  __asm__ volatile("xgetbv" : "=a"(eax), "=d"(edx) : "c"(1));
  return (eax & (1u << 2)) != 0;
}

void clear_upper_state() { __asm__ volatile("vzeroupper" ::: "memory"); }

struct Call {
  std::string name;
  Level level;  // the level the call needs to run here
  bool needs_f16c;
  std::function<void()> call;
};

// Sources with a NaN and out-of-range values in the second block, so that block loops stop
// part-way and fast paths fail.
constexpr std::size_t kN = 100;

template <class T>
std::vector<T> floats_with_faults() {
  std::vector<T> v(kN);
  for (std::size_t i = 0; i < kN; ++i) v[i] = static_cast<T>(static_cast<double>(i) * 1.25);
  v[40] = std::numeric_limits<T>::quiet_NaN();
  v[41] = static_cast<T>(1e30);
  return v;
}

std::vector<Call> level_calls() {
  static const std::vector<f32> f32s = floats_with_faults<f32>();
  static const std::vector<f64> f64s = floats_with_faults<f64>();
  static const std::vector<f64> huge(kN, 1e300);
  static std::vector<f16> halves(kN, f16{0x3c00});
  static std::vector<i32> ints(kN, 70000);
  static std::vector<std::byte> out(kN * 8);
  const auto* f32_in = reinterpret_cast<const std::byte*>(f32s.data());
  const auto* f64_in = reinterpret_cast<const std::byte*>(f64s.data());
  const auto* huge_in = reinterpret_cast<const std::byte*>(huge.data());
  const auto* f16_in = reinterpret_cast<const std::byte*>(halves.data());
  const auto* i32_in = reinterpret_cast<const std::byte*>(ints.data());
  std::byte* o = out.data();
  constexpr auto Even = RoundingMode::NearestEven;
  constexpr auto Away = RoundingMode::NearestAway;
  std::vector<Call> calls = {
      {"avx2::int_clamp", Level::Avx2, false, [=] { avx2::int_clamp<i32, u8>(i32_in, o, kN); }},
      {"avx2::int_wrap", Level::Avx2, false, [=] { avx2::int_wrap<i32, i16>(i32_in, o, kN); }},
      {"avx2::int_checked", Level::Avx2, false, [=] { avx2::int_checked<i32, u16>(i32_in, o, kN); }},
      {"avx2::widen", Level::Avx2, false, [=] { avx2::widen<i32, f64>(i32_in, o, kN); }},
      {"avx2::float_to_int_blocks f32", Level::Avx2, false,
       [=] { avx2::float_to_int_blocks<f32, i16, Even, RangeRule::Clamp>(f32_in, o, kN); }},
      {"avx2::float_to_int_blocks f64", Level::Avx2, false,
       [=] { avx2::float_to_int_blocks<f64, i64, Away, RangeRule::Check>(f64_in, o, kN); }},
      {"f16c::v3::float_to_int_blocks f16", Level::Avx2, true,
       [=] { f16c::v3::float_to_int_blocks<f16, u8, Even, RangeRule::Wrap>(f16_in, o, kN); }},
      {"f16c::f16_to_f32_widen", Level::Avx, true, [=] { f16c::f16_to_f32_widen(f16_in, o, kN); }},
      {"f16c::f16_to_f64_widen", Level::Avx, true, [=] { f16c::f16_to_f64_widen(f16_in, o, kN); }},
      {"f16c::f32_to_f16_nearest", Level::Avx, true, [=] { f16c::f32_to_f16_nearest(f32_in, o, kN); }},
      {"f16c::f32_to_f16_nearest_check", Level::Avx, true, [=] { f16c::f32_to_f16_nearest_check(f32_in, o, kN); }},

      {"avx2::int_to_float_blocks i32", Level::Avx2, false,
       [=] { avx2::int_to_float_blocks<i32, f32, RoundingMode::TowardsPositive>(i32_in, o, kN); }},
      {"avx2::int_to_float_blocks i64", Level::Avx2, false,
       [=] { avx2::int_to_float_blocks<i64, f64, RoundingMode::TowardsZero>(f64_in, o, kN); }},
      {"avx2::int_to_float_blocks u64", Level::Avx2, false,
       [=] { avx2::int_to_float_blocks<u64, f32, Away>(f64_in, o, kN); }},
      {"avx2::f64_to_f32_blocks", Level::Avx2, false,
       [=] { avx2::f64_to_f32_blocks<RoundingMode::TowardsZero, RangeRule::Clamp>(f64_in, o, kN); }},
      {"avx2::f64_to_f32_blocks overflow", Level::Avx2, false,
       [=] { avx2::f64_to_f32_blocks<Away, RangeRule::Check>(huge_in, o, kN); }},
      {"f16c::to_f16_blocks f32", Level::Avx, true,
       [=] { f16c::to_f16_blocks<f32, Away, RangeRule::Check>(f32_in, o, kN); }},
      {"f16c::to_f16_blocks f64", Level::Avx, true,
       [=] { f16c::to_f16_blocks<f64, Even, RangeRule::Clamp>(f64_in, o, kN); }},
      {"f16c::int_to_f16_blocks", Level::Avx, true,
       [=] { f16c::int_to_f16_blocks<i32, RoundingMode::TowardsNegative>(i32_in, o, kN); }},
      {"f16c::to_f16_blocks f64 overflow", Level::Avx, true,
       [=] { f16c::to_f16_blocks<f64, RoundingMode::TowardsZero, RangeRule::Check>(huge_in, o, kN); }},

      {"f16c::widen", Level::Avx, true, [] { f16c::widen(f16{0x3c00}); }},
      {"f16c::narrow", Level::Avx, true, [] { f16c::narrow(1.5f); }},
  };
  // The fast paths at both vector levels, failing and not.
  struct FastPath {
    const char* name;
    Level level;
    Loop loop;
    const std::byte* source;
    std::size_t n;
  };
  const FastPath fast_paths[] = {
      {"avx::f32_to_u8_clamp", Level::Avx, &avx::f32_to_u8_clamp<Even>, f32_in, kN},
      {"avx::f32_to_u8_clamp ok", Level::Avx, &avx::f32_to_u8_clamp<Even>, f32_in, 32},
      {"avx::f64_to_u8_clamp", Level::Avx, &avx::f64_to_u8_clamp<Even>, f64_in, kN},
      {"avx::f64_to_i32_clamp", Level::Avx, &avx::f64_to_i32_clamp<Even>, f64_in, kN},
      {"avx::f64_to_i32_check", Level::Avx, &avx::f64_to_i32_check<Even>, f64_in, kN},
      {"avx::f64_to_f32_nearest", Level::Avx, &avx::f64_to_f32_nearest<true>, f64_in, kN},
      {"avx::f64_to_f32_nearest overflow", Level::Avx, &avx::f64_to_f32_nearest<true>, huge_in, kN},
      {"avx2::f32_to_u8_clamp", Level::Avx2, &avx2::f32_to_u8_clamp<Even>, f32_in, kN},
      {"avx2::f32_to_u8_clamp ok", Level::Avx2, &avx2::f32_to_u8_clamp<Even>, f32_in, 32},
      {"avx2::f64_to_u8_clamp", Level::Avx2, &avx2::f64_to_u8_clamp<Even>, f64_in, kN},
      {"avx2::f64_to_i32_clamp", Level::Avx2, &avx2::f64_to_i32_clamp<Even>, f64_in, kN},
      {"avx2::f64_to_i32_check", Level::Avx2, &avx2::f64_to_i32_check<Even>, f64_in, kN},
      {"avx2::f64_to_f32_nearest", Level::Avx2, &avx2::f64_to_f32_nearest<true>, f64_in, kN},
      {"avx2::f64_to_f32_nearest overflow", Level::Avx2, &avx2::f64_to_f32_nearest<true>, huge_in, kN},
  };
  for (const FastPath& f : fast_paths) calls.push_back({f.name, f.level, false, [f, o] { f.loop(f.source, o, f.n); }});
  return calls;
}

TEST(UpperState, NoLevelLoopLeavesItInUse) {
  if (!xinuse_readable()) GTEST_SKIP() << "the processor does not report XINUSE";
  for (const Call& c : level_calls()) {
    if (!testing::runs_here(c.level) || (c.needs_f16c && !testing::f16c_runs_here())) continue;
    clear_upper_state();
    c.call();
    const bool in_use = upper_state_in_use();
    EXPECT_FALSE(in_use) << c.name;
  }
}

// The same through the engine's entry, one pair per family and per fast path, where the level
// chosen for this machine runs.
TEST(UpperState, NoConversionLeavesItInUse) {
  if (!xinuse_readable()) GTEST_SKIP() << "the processor does not report XINUSE";
  std::vector<f64> doubles = floats_with_faults<f64>();
  std::vector<f32> floats = floats_with_faults<f32>();
  std::vector<std::byte> out(kN * 8);
  const CastOptions<f64, f32> f64_f32{{}, RoundingMode::NearestEven, std::nullopt};
  const CastOptions<f32, u8> f32_u8{{}, RoundingMode::NearestEven, OutOfRangeMode::Clamp};
  const CastOptions<f32, i16> f32_i16{{}, RoundingMode::TowardsZero, std::nullopt};
  const CastOptions<f32, f16> f32_f16{{}, RoundingMode::NearestEven, std::nullopt};
  const CastOptions<f64, i32> f64_i32{{}, RoundingMode::NearestEven, std::nullopt};
  const CastOptions<f64, f32> f64_f32_zero{{}, RoundingMode::TowardsZero, std::nullopt};
  const CastOptions<f64, f16> f64_f16{{}, RoundingMode::NearestEven, OutOfRangeMode::Clamp};
  const CastOptions<i64, f64> i64_f64_zero{{}, RoundingMode::TowardsZero, std::nullopt};
  const std::vector<std::pair<const char*, std::function<void()>>> calls = {
      {"float64 -> float32",
       [&] { convert<f64, f32>(SourceRun<f64>(doubles.data(), kN), TargetRun<f32>(out.data(), kN), f64_f32); }},
      {"float32 -> uint8 clamp",
       [&] { convert<f32, u8>(SourceRun<f32>(floats.data(), kN), TargetRun<u8>(out.data(), kN), f32_u8); }},
      {"float32 -> int16",
       [&] { convert<f32, i16>(SourceRun<f32>(floats.data(), kN), TargetRun<i16>(out.data(), kN), f32_i16); }},
      {"float32 -> float16",
       [&] { convert<f32, f16>(SourceRun<f32>(floats.data(), kN), TargetRun<f16>(out.data(), kN), f32_f16); }},
      {"float64 -> int32",
       [&] { convert<f64, i32>(SourceRun<f64>(doubles.data(), kN), TargetRun<i32>(out.data(), kN), f64_i32); }},
      {"float64 -> float32 towards-zero",
       [&] { convert<f64, f32>(SourceRun<f64>(doubles.data(), kN), TargetRun<f32>(out.data(), kN), f64_f32_zero); }},
      {"float64 -> float16 clamp",
       [&] { convert<f64, f16>(SourceRun<f64>(doubles.data(), kN), TargetRun<f16>(out.data(), kN), f64_f16); }},
      {"int64 -> float64 towards-zero",
       [&] { convert<i64, f64>(SourceRun<i64>(doubles.data(), kN), TargetRun<f64>(out.data(), kN), i64_f64_zero); }},
  };
  for (const auto& [name, call] : calls) {
    clear_upper_state();
    call();
    const bool in_use = upper_state_in_use();
    EXPECT_FALSE(in_use) << name;
  }
}

}  // namespace
}  // namespace tessaline
