// The portable clamp kernels of the fast paths: element loops, for processors without AVX.
#define TESSALINE_KERNEL_LEVEL generic
#include "fast_path_kernels.hpp"
