// The two texts of a conversion failure, and the exact numbers they carry.
#include "tessaline/cast_error.hpp"

#include <charconv>
#include <cmath>

namespace tessaline {
namespace {

// Does the binary64 value f denote exactly the integer held by n (an integer-tagged number)?
// -0 does not: its text is "-0", an integer zero's is "0".
bool float_equals_integer(double f, const ErrorNumber& n) {
  if (!std::isfinite(f) || std::trunc(f) != f || (std::signbit(f) && f == 0.0)) return false;
  if (n.tag() == ErrorNumber::Tag::Signed)
    return f >= -0x1p63 && f < 0x1p63 && static_cast<std::int64_t>(f) == n.as_signed();
  return f >= 0.0 && f < 0x1p64 && static_cast<std::uint64_t>(f) == n.as_unsigned();
}

template <class I>
std::string integer_text(I v) {
  char buf[24];  // 20 digits and a sign at most
  const auto result = std::to_chars(buf, buf + sizeof buf, v);
  return std::string(buf, result.ptr);
}

}  // namespace

std::string ErrorNumber::text() const {
  switch (tag_) {
    case Tag::Float: return number_text(as_float());
    case Tag::Signed: return integer_text(as_signed());
    case Tag::Unsigned: return integer_text(as_unsigned());
  }
  return number_text(as_float());  // unreachable: the three tags are covered
}

bool operator==(const ErrorNumber& a, const ErrorNumber& b) {
  using Tag = ErrorNumber::Tag;
  if (a.tag() == Tag::Float && b.tag() == Tag::Float) {
    if (std::isnan(a.as_float()) || std::isnan(b.as_float()))
      return std::isnan(a.as_float()) && std::isnan(b.as_float());
    return a.bits_ == b.bits_;
  }
  if (a.tag() == Tag::Float) return float_equals_integer(a.as_float(), b);
  if (b.tag() == Tag::Float) return float_equals_integer(b.as_float(), a);
  if (a.tag() == b.tag()) return a.bits_ == b.bits_;
  const ErrorNumber& s = a.tag() == Tag::Signed ? a : b;
  const ErrorNumber& u = a.tag() == Tag::Signed ? b : a;
  return s.as_signed() >= 0 && static_cast<std::uint64_t>(s.as_signed()) == u.as_unsigned();
}

std::string CastError::fmt() const {
  if (kind == ErrorKind::NonFinite) return "Cannot cast " + value.text() + " to integer type without scalar_map";
  return "Value " + value.text() + " out of range [" + min.text() + ", " + max.text() +
         "]. Set out_of_range='clamp' or out_of_range='wrap' to handle this.";
}

}  // namespace tessaline
