// The drivers of the float-to-float pairs.
#include "lib/drivers/alloc_driver.hpp"
#include "lib/drivers/into_driver.hpp"
#include "tessaline/pair_table.hpp"

TESSALINE_PAIRS(FF, Any, QUINTREL_INSTANTIATE_DRIVERS)
