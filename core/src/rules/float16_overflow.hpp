#pragma once
// Which float32 values overflow float16 under nearest-even, as bit patterns, for the checked
// narrowing loops of every level (the software ones and F16C's).
#include <cstdint>

namespace tessaline {

// A finite float32 whose nearest float16 is an infinity: a magnitude from 65520 up to, not
// including, the infinity's bit pattern.
inline constexpr std::uint32_t kFloat16OverflowFrom = 0x477ff000u;
inline constexpr std::uint32_t kFloat32InfinityBits = 0x7f800000u;

}  // namespace tessaline
