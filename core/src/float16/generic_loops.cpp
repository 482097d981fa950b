// The generic level's float16 loops, for processors without F16C: the software bodies of
// float16_soft.hpp, which give the bits of the F16C instructions. A level unit like those of
// levels/generic/, compiled without level flags, kept here beside the bodies it runs.
#include "float16/float16_soft.hpp"
#define TESSALINE_LEVEL_NS generic
#define TESSALINE_LEVEL_TRAITS "levels/generic/traits.hpp"
#define TESSALINE_LEVEL_OPS "levels/generic/ops.hpp"
#include "levels/level_unit.hpp"
#include "rules/float16_overflow.hpp"

namespace tessaline::generic {

#include "levels/level_prelude.hpp"

namespace {

constexpr std::size_t kBlock = 8;  // as the F16C loops, so both leave the same blocks

}  // namespace

LoopEnd f16_to_f32_widen(const std::byte* source, std::byte* target, std::size_t n) {
  for (std::size_t i = 0; i < n; ++i) store_element(target, i, f16_to_f32_soft(load_element<float16>(source, i)));
  return {n, LoopStop::Done};
}

LoopEnd f16_to_f64_widen(const std::byte* source, std::byte* target, std::size_t n) {
  for (std::size_t i = 0; i < n; ++i)
    store_element(target, i, static_cast<double>(f16_to_f32_soft(load_element<float16>(source, i))));
  return {n, LoopStop::Done};
}

LoopEnd f32_to_f16_nearest(const std::byte* source, std::byte* target, std::size_t n) {
  for (std::size_t i = 0; i < n; ++i) store_element(target, i, f32_to_f16_soft(load_element<float>(source, i)));
  return {n, LoopStop::Done};
}

LoopEnd f32_to_f16_nearest_check(const std::byte* source, std::byte* target, std::size_t n) {
  std::size_t i = 0;
  for (; i + kBlock <= n; i += kBlock) {
    std::uint32_t bits[kBlock];
    std::memcpy(bits, source + i * 4, sizeof bits);
    std::uint32_t overflows = 0;
    for (std::size_t j = 0; j < kBlock; ++j) {
      const std::uint32_t m = bits[j] & 0x7fffffffu;
      overflows |= static_cast<std::uint32_t>(m >= kFloat16OverflowFrom) & static_cast<std::uint32_t>(m < kFloat32InfinityBits);
    }
    if (overflows != 0) break;
    for (std::size_t j = 0; j < kBlock; ++j)
      store_element(target, i + j, f32_to_f16_soft(load_element<float>(source, i + j)));
  }
  return {i, i == n ? LoopStop::Done : LoopStop::Left};
}

}  // namespace tessaline::generic
