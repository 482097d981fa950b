// The integer-to-integer empty-map loops at the generic level, for every engine pair.
#define TESSALINE_KERNEL_LEVEL generic
#include "int_to_int_kernels.hpp"
