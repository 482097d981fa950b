// The widening loops of the direct pairs at the generic level.
#define TESSALINE_KERNEL_LEVEL generic
#include "direct_kernels.hpp"
