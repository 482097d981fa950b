// Number text of the error messages. std::to_chars in scientific form gives the shortest digit
// string that reads back to the same binary64 (the nearest one on ties); this file only lays
// those digits out positionally, since the messages never use an exponent.
#include <charconv>
#include <cmath>
#include <string>
#include <system_error>

#include "tessaline/cast_error.hpp"

namespace tessaline {

std::string number_text(double value) {
  if (std::isnan(value)) return "NaN";
  const bool negative = std::signbit(value);
  std::string out = negative ? "-" : "";
  if (std::isinf(value)) return out + "inf";
  if (value == 0.0) return out + "0";

  // "d.ddddde[+-]x": at most 17 digits, a point, an exponent of at most 3 digits.
  char buf[32];
  const auto result = std::to_chars(buf, buf + sizeof buf, std::fabs(value), std::chars_format::scientific);
  const std::string_view sci(buf, static_cast<std::size_t>(result.ptr - buf));
  const std::size_t e_pos = sci.find('e');
  std::string digits;
  for (char c : sci.substr(0, e_pos))
    if (c != '.') digits.push_back(c);
  // Shortest digits never end in a zero, but strip defensively: the layout below assumes it.
  while (digits.size() > 1 && digits.back() == '0') digits.pop_back();
  // Value = 0.d1...dn x 10^e, with e one above the scientific exponent.
  std::string_view exponent = sci.substr(e_pos + 1);
  if (exponent.front() == '+') exponent.remove_prefix(1);
  long e = 0;
  std::from_chars(exponent.data(), exponent.data() + exponent.size(), e);
  e += 1;
  const long n = static_cast<long>(digits.size());

  if (e <= 0) {
    out += "0.";
    out.append(static_cast<std::size_t>(-e), '0');
    out += digits;
  } else if (e < n) {
    out.append(digits, 0, static_cast<std::size_t>(e));
    out += '.';
    out.append(digits, static_cast<std::size_t>(e));
  } else {
    out += digits;
    out.append(static_cast<std::size_t>(e - n), '0');
  }
  return out;
}

}  // namespace tessaline
