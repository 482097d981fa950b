// The vocabulary of the f16c units compiled for AVX with F16C: the AVX level's, whose processors
// they serve. Deliberately without #pragma once: each unit includes it inside its own namespace
// (see level_unit.hpp).
#if !defined(TESSALINE_F16C_OPS)
#define TESSALINE_F16C_OPS

#include "levels/avx/ops.hpp"

#endif  // TESSALINE_F16C_OPS
