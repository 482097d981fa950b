// The float16 empty-map loops at the generic level: the software conversions, inline.
#define TESSALINE_KERNEL_LEVEL generic
#include "float16_kernels.hpp"
