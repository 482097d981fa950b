/*
 * Tests number_text, which writes a double in positional decimal with no exponent. It is checked
 * on listed edge values, on random bit patterns that must read back bit for bit with no shorter
 * digit string doing so, and on the powers of ten. The helpers split a text into its significant
 * digits and the power of ten of its last digit, so that one-digit-shorter candidates can be
 * rebuilt in scientific form and read back with strtod.
 */
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <limits>
#include <random>
#include <string>

#include "tessaline/cast_error.hpp"

namespace tessaline {
namespace {

struct TextCase {
  double value;
  std::string text;
};

TEST(NumberText, WritesListedValues) {
  // Zeros keep their sign, NaNs print without sign or payload, and large values print their
  // shortest round-trip digits padded with zeros: 2^63 = 9223372036854775808 appears as
  // 9223372036854776000.
  const TextCase cases[] = {
      {0.0, "0"},
      {-0.0, "-0"},
      {std::numeric_limits<double>::infinity(), "inf"},
      {-std::numeric_limits<double>::infinity(), "-inf"},
      {std::numeric_limits<double>::quiet_NaN(), "NaN"},
      {-std::numeric_limits<double>::quiet_NaN(), "NaN"},
      {std::bit_cast<double>(std::uint64_t{0x7ff0000000000001}), "NaN"},  // signalling payload
      {1e300, "1" + std::string(300, '0')},
      {1.5e-5, "0.000015"},
      {1e-7, "0.0000001"},
      {5e-324, "0." + std::string(323, '0') + "5"},
      {-5e-324, "-0." + std::string(323, '0') + "5"},
      {65504.0, "65504"},
      {127.5, "127.5"},
      {-128.0, "-128"},
      {2147483648.0, "2147483648"},
      {9223372036854775808.0, "9223372036854776000"},
      {18446744073709551616.0, "18446744073709552000"},
      {3.4028234663852886e38, "340282346638528860000000000000000000000"},
      {static_cast<double>(0.1f), "0.10000000149011612"},
      {0.1, "0.1"},
      {-1.0, "-1"},
      {1.0, "1"},
      {10.0, "10"},
      {0.5, "0.5"},
      {123456.789, "123456.789"},
      {9007199254740993.0, "9007199254740992"},
      {std::numeric_limits<double>::max(), "17976931348623157" + std::string(292, '0')},
  };
  for (const auto& c : cases) EXPECT_EQ(number_text(c.value), c.text) << c.value;
}

// Reads a positional digit string back as a double.
double read_back(const std::string& text) { return std::strtod(text.c_str(), nullptr); }

// The significant digits of a positional text, and the power of ten of the last one.
struct Digits {
  std::string digits;
  long last_place;  // value = digits x 10^last_place
};

// Drops the sign and the point, counts digits after the point, moves trailing zeros into the
// exponent, then strips leading zeros. For "-0.0150", all is "00150" with place -4; dropping one
// zero gives place -3, and the result is "15" with last_place -3. The text needs a nonzero digit:
// for "0", find_first_not_of gives npos and substr throws, which is why callers skip zero.
Digits significant_digits(const std::string& text) {
  std::string all;
  long fraction_places = 0;
  bool after_point = false;
  for (char c : text) {
    if (c == '-') continue;
    if (c == '.') {
      after_point = true;
      continue;
    }
    all.push_back(c);
    if (after_point) ++fraction_places;
  }
  long place = -fraction_places;
  while (!all.empty() && all.back() == '0') {
    all.pop_back();
    ++place;
  }
  const auto first = all.find_first_not_of('0');
  return {all.substr(first), place};
}

std::string scientific(const std::string& digits, long last_place) { return digits + "e" + std::to_string(last_place); }

// Adds one to a decimal digit string, carrying.
std::string increment(std::string digits) {
  // Walks from the last digit, turning 9s into 0 and carrying: "129" becomes "130", and "99"
  // becomes "100" through the prepended 1.
  for (auto i = digits.size(); i-- > 0;) {
    if (digits[i] != '9') {
      ++digits[i];
      return digits;
    }
    digits[i] = '0';
  }
  return "1" + digits;
}

TEST(NumberText, RandomValuesRoundTripWithShortestDigits) {
  std::mt19937_64 rng(20240611);
  std::uniform_int_distribution<std::uint64_t> any_bits;
  for (int i = 0; i < 100000; ++i) {
    // Uniform bit patterns cover every exponent evenly, subnormals included.
    const double value = std::bit_cast<double>(any_bits(rng));
    // Infinities, NaNs and zeros have fixed spellings checked above, and zero has no significant
    // digit to shorten.
    if (!std::isfinite(value) || value == 0.0) continue;
    const std::string text = number_text(value);
    ASSERT_EQ(text.find_first_of("eE"), std::string::npos) << text;
    ASSERT_EQ(text[0] == '-', std::signbit(value)) << text;
    ASSERT_EQ(std::bit_cast<std::uint64_t>(read_back(text)), std::bit_cast<std::uint64_t>(value)) << text;

    // Minimality: one digit fewer, truncated or rounded up, never reads back the same value.
    const Digits d = significant_digits(text);
    if (d.digits.size() < 2) continue;
    const std::string shorter = d.digits.substr(0, d.digits.size() - 1);
    const double magnitude = std::fabs(value);
    // The candidates are the digits cut by one (truncated) and that cut plus one (rounded up), one
    // place higher. For "0.15", digits "15" with last_place -2 give "1e-1" and "2e-1". They are
    // compared with the magnitude because the digits carry no sign.
    for (const std::string& candidate : {shorter, increment(shorter)}) {
      const double back = std::strtod(scientific(candidate, d.last_place + 1).c_str(), nullptr);
      ASSERT_NE(back, magnitude) << text << " could be written as " << candidate << "e" << d.last_place + 1;
    }
  }
}

TEST(NumberText, PositionalLayoutMatchesTheDecimalExponent) {
  // Every power of ten that binary64 holds near exactly reads as a 1 followed or preceded by zeros.
  for (int k = -300; k <= 300; ++k) {
    // strtod gives the double nearest 10^k, whose shortest digits are just "1": for k = -3 the
    // text must be "0.001", and for k = 2 it must be "100".
    const double value = std::strtod(("1e" + std::to_string(k)).c_str(), nullptr);
    std::string expected;
    if (k >= 0) {
      expected.assign("1").append(static_cast<std::size_t>(k), '0');
    } else {
      expected.assign("0.").append(static_cast<std::size_t>(-k - 1), '0').append("1");
    }
    EXPECT_EQ(number_text(value), expected) << k;
  }
}

}  // namespace
}  // namespace tessaline
