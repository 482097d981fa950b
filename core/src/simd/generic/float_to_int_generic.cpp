// The float-to-integer empty-map block loops at the generic level, for every float-to-integer
// pair; float16 is widened in software.
#define TESSALINE_KERNEL_LEVEL generic
#define TESSALINE_KERNEL_F16C 0
#include "float_to_int_kernels.hpp"
