// The cached choice of instruction level, and the environment variable that lowers it.
#include "levels/levels.hpp"

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "tessaline/cpu_features.hpp"

namespace tessaline {
namespace {

// Bit 0: determined; bits 1-2: the level; bit 3: float16 by F16C.
std::atomic<std::uint8_t> g_level_bits{0};

struct LevelName {
  const char* name;
  Level level;
};
constexpr LevelName kLevelNames[] = {
    {"generic", Level::Generic},
    {"avx", Level::Avx},
    {"x86-64-v3", Level::Avx2},
};

// The processor's own level, lowered to the one TESSALINE_LEVEL names. A level above the
// processor's, or a name that is no level, keeps the processor's and says so once.
Level chosen_level(Level own) {
  const char* wanted = std::getenv("TESSALINE_LEVEL");
  if (wanted == nullptr || *wanted == '\0') return own;
  for (const LevelName& n : kLevelNames) {
    if (std::strcmp(wanted, n.name) != 0) continue;
    if (n.level <= own) return n.level;
    std::fprintf(stderr, "tessaline: TESSALINE_LEVEL=%s is above this processor's level; using %s\n", wanted,
                 level_name(own));
    return own;
  }
  std::fprintf(stderr, "tessaline: TESSALINE_LEVEL=%s is not a level (generic, avx, x86-64-v3); using %s\n", wanted,
               level_name(own));
  return own;
}

std::uint8_t level_bits() {
  std::uint8_t bits = g_level_bits.load(std::memory_order_acquire);
  if (bits == 0) {
    const CpuFeatures f = cpu_features();
    const Level own = f.x86_64_v3() ? Level::Avx2 : (f.avx ? Level::Avx : Level::Generic);
    const Level level = chosen_level(own);
    const bool f16c = f.f16c && level != Level::Generic;
    bits = static_cast<std::uint8_t>(1u | (static_cast<unsigned>(level) << 1) | (f16c ? 8u : 0u));
    // Racing first uses compute the same answer; the first store is kept.
    std::uint8_t expected = 0;
    if (!g_level_bits.compare_exchange_strong(expected, bits, std::memory_order_acq_rel)) bits = expected;
  }
  return bits;
}

}  // namespace

const char* level_name(Level level) {
  for (const LevelName& n : kLevelNames)
    if (n.level == level) return n.name;
  return "generic";
}

Level cpu_level() { return static_cast<Level>((level_bits() >> 1) & 3u); }

bool cpu_has_f16c() { return (level_bits() & 8u) != 0; }

}  // namespace tessaline
