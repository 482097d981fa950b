// The widening loops of the direct pairs at the avx2 level.
#define TESSALINE_KERNEL_LEVEL avx2
#include "direct_kernels.hpp"
