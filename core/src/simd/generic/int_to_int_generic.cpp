// The integer-to-integer empty-map loops at the generic level, for every engine pair.
#define TESSALINE_KERNEL_LEVEL generic
#include "int_to_int_kernels.hpp"

#include "int_to_int_levels.hpp"
#include "tessaline/pair_table.hpp"

#define TESSALINE_INSTANTIATE_II_Engine(S, D)                                                         \
  template void tessaline::generic::clamp_run<tessaline::S, tessaline::D>(const std::byte*, std::byte*, std::size_t); \
  template void tessaline::generic::wrap_run<tessaline::S, tessaline::D>(const std::byte*, std::byte*, std::size_t);  \
  template std::size_t tessaline::generic::checked_prefix_run<tessaline::S, tessaline::D>(const std::byte*, std::byte*, \
                                                                                        std::size_t);
#define TESSALINE_INSTANTIATE_II_Direct(S, D)
#define TESSALINE_INSTANTIATE_IF_Engine(S, D)
#define TESSALINE_INSTANTIATE_IF_Direct(S, D)
#define TESSALINE_INSTANTIATE_FI_Engine(S, D)
#define TESSALINE_INSTANTIATE_FF_Engine(S, D)
#define TESSALINE_INSTANTIATE_FF_Direct(S, D)
#define TESSALINE_INSTANTIATE(S, D, FAMILY, KIND) TESSALINE_INSTANTIATE_##FAMILY##_##KIND(S, D)
TESSALINE_PAIR_TABLE(TESSALINE_INSTANTIATE)
