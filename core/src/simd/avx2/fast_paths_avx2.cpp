// The vector fast-path kernels at the x86-64-v3 level. The uint8 kernels take sixteen elements
// per block, two float32 or four float64 registers packed into one 16-byte store.
#define TESSALINE_KERNEL_LEVEL avx2
#define TESSALINE_KERNEL_U8_BLOCK_F32 16
#define TESSALINE_KERNEL_U8_BLOCK_F64 16
#include "fast_path_kernels.hpp"
