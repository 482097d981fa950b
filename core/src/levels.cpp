// The cached choice of instruction level.
#include "levels.hpp"

#include <atomic>

#include "tessaline/cpu_features.hpp"

namespace tessaline {
namespace {

// Bit 0: determined; bits 1-2: the level; bit 3: F16C.
std::atomic<std::uint8_t> g_level_bits{0};

std::uint8_t level_bits() {
  std::uint8_t bits = g_level_bits.load(std::memory_order_relaxed);
  if (bits == 0) {
    const CpuFeatures f = cpu_features();
    const Level level = f.x86_64_v3() ? Level::Avx2 : (f.avx ? Level::Avx : Level::Generic);
    bits = static_cast<std::uint8_t>(1u | (static_cast<unsigned>(level) << 1) | (f.f16c ? 8u : 0u));
    g_level_bits.store(bits, std::memory_order_relaxed);
  }
  return bits;
}

}  // namespace

Level cpu_level() { return static_cast<Level>((level_bits() >> 1) & 3u); }

bool cpu_has_f16c() { return (level_bits() & 8u) != 0; }

}  // namespace tessaline
