// The integer-to-integer empty-map loops at the avx2 level, for every engine pair.
#define TESSALINE_KERNEL_LEVEL avx2
#include "int_to_int_kernels.hpp"
