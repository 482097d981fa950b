// The float16 empty-map loops at the avx2 level: F16C, eight elements per instruction.
#define TESSALINE_KERNEL_LEVEL avx2
#include "float16_kernels.hpp"
