// The cached choice of instruction level, and the environment variable that lowers it.
#include "levels/levels.hpp"

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "tessaline/cpu_features.hpp"

namespace tessaline {
namespace {

// Bit 0: determined; bit 1: float16 by F16C; the bits from 2 on: the level.
std::atomic<std::uint8_t> g_level_bits{0};
static_assert(kLevelCount <= 64, "the level must fit in the bits from 2 on");

#define TESSALINE_LEVEL_NAME(ns, level, name, ...) name,
constexpr const char* kLevelNames[] = {TESSALINE_LEVEL_LIST(TESSALINE_LEVEL_NAME)};
#undef TESSALINE_LEVEL_NAME

// The names as one list for the error text: ", generic, avx, x86-64-v3" without its first two
// characters.
#define TESSALINE_LEVEL_NAME_ITEM(ns, level, name, ...) ", " name
constexpr const char kLevelNameItems[] = "" TESSALINE_LEVEL_LIST(TESSALINE_LEVEL_NAME_ITEM);
#undef TESSALINE_LEVEL_NAME_ITEM
constexpr const char* kLevelNameList = kLevelNameItems + 2;

// Each level's test of a feature record, from the features the list says it needs.
#define TESSALINE_LEVEL_RUNS(ns, level, name, needs, ...) []([[maybe_unused]] const CpuFeatures& f) { return needs; },
constexpr bool (*kLevelRuns[])(const CpuFeatures&) = {TESSALINE_LEVEL_LIST(TESSALINE_LEVEL_RUNS)};
#undef TESSALINE_LEVEL_RUNS

// The highest level that the processor runs, with every level below it.
Level own_level(const CpuFeatures& f) {
  std::size_t i = 0;
  while (i + 1 < kLevelCount && kLevelRuns[i + 1](f)) ++i;
  return static_cast<Level>(i);
}

// The processor's own level, lowered to the one TESSALINE_LEVEL names. A level above the
// processor's, or a name that is no level, keeps the processor's and says so once.
Level lowered_by_environment(Level own) {
  const char* wanted = std::getenv("TESSALINE_LEVEL");
  if (wanted == nullptr || *wanted == '\0') return own;
  for (std::size_t i = 0; i < kLevelCount; ++i) {
    if (std::strcmp(wanted, kLevelNames[i]) != 0) continue;
    if (static_cast<Level>(i) <= own) return static_cast<Level>(i);
    std::fprintf(stderr, "tessaline: TESSALINE_LEVEL=%s is above this processor's level; using %s\n", wanted,
                 level_name(own));
    return own;
  }
  std::fprintf(stderr, "tessaline: TESSALINE_LEVEL=%s is not a level (%s); using %s\n", wanted,
               kLevelNameList, level_name(own));
  return own;
}

std::uint8_t level_bits() {
  std::uint8_t bits = g_level_bits.load(std::memory_order_acquire);
  if (bits == 0) {
    const CpuFeatures f = cpu_features();
    const Level level = lowered_by_environment(own_level(f));
    const bool f16c = f.f16c && level != Level::Generic;
    bits = static_cast<std::uint8_t>(1u | (f16c ? 2u : 0u) | (static_cast<unsigned>(level) << 2));
    // Racing first uses compute the same answer; the first store is kept.
    std::uint8_t expected = 0;
    if (!g_level_bits.compare_exchange_strong(expected, bits, std::memory_order_acq_rel)) bits = expected;
  }
  return bits;
}

}  // namespace

const char* level_name(Level level) {
  const auto i = static_cast<std::size_t>(level);
  return i < kLevelCount ? kLevelNames[i] : kLevelNames[0];
}

bool level_runs_on(Level level, const CpuFeatures& features) {
  const auto i = static_cast<std::size_t>(level);
  return i < kLevelCount && kLevelRuns[i](features);
}

Level cpu_level() { return static_cast<Level>(level_bits() >> 2); }

bool cpu_has_f16c() { return (level_bits() & 2u) != 0; }

Level chosen_level(LevelKey key) {
  const std::uint8_t bits = level_bits();
  if (key == LevelKey::WithF16c && (bits & 2u) == 0) return Level::Generic;
  return static_cast<Level>(bits >> 2);
}

}  // namespace tessaline
