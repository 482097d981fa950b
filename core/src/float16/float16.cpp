// The public binary64 -> binary16, out of line: the caller gets the engine's own rounding
// without its internal headers.
#include "tessaline/float16.hpp"

#include "float16/float16_soft.hpp"

namespace tessaline {

float16 f64_to_f16(double d) { return f64_to_f16_soft(d); }

}  // namespace tessaline
