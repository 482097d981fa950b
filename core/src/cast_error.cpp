// The two texts of a conversion failure.
#include "tessaline/cast_error.hpp"

namespace tessaline {

std::string CastError::fmt() const {
  if (kind == Kind::NonFinite) return "Cannot cast " + number_text(value) + " to integer type without scalar_map";
  return "Value " + number_text(value) + " out of range [" + number_text(min) + ", " + number_text(max) +
         "]. Set out_of_range='clamp' or out_of_range='wrap' to handle this.";
}

}  // namespace tessaline
