// The drivers of the integer-to-float pairs.
#include "lib/drivers/alloc_driver.hpp"
#include "lib/drivers/into_driver.hpp"
#include "tessaline/pair_table.hpp"

TESSALINE_PAIRS(IF, Any, QUINTREL_INSTANTIATE_DRIVERS)
