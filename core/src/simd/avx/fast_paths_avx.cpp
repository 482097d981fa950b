// The vector fast-path kernels at the AVX level. The uint8 kernels take one register per block:
// eight float32 or four float64 elements.
#define TESSALINE_KERNEL_LEVEL avx
#define TESSALINE_KERNEL_U8_BLOCK_F32 8
#define TESSALINE_KERNEL_U8_BLOCK_F64 4
#include "fast_path_kernels.hpp"
