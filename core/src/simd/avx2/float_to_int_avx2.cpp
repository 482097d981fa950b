// The float-to-integer empty-map block loops at the avx2 level, for every float-to-integer pair;
// their float16 loops widen by F16C and run only where the processor has it.
#define TESSALINE_KERNEL_LEVEL avx2
#define TESSALINE_KERNEL_F16C 1
#include "float_to_int_kernels.hpp"
