/*
 * Tests the text parsers of the two option enums, whose from_str returns a variant holding either
 * the parsed mode or an error string. Only the exact spellings are accepted, with case and
 * whitespace significant, and they map to consecutive values from zero. Every rejected input,
 * empty or with an embedded NUL included, comes back verbatim after a fixed prefix.
 */
#include <gtest/gtest.h>

#include <string>
#include <variant>

#include "tessaline/modes.hpp"

namespace tessaline {
namespace {

// A spelling and the enumerator it must parse to; the table order is also the expected numeric
// order.
struct RoundingCase {
  const char* text;
  RoundingMode::Value value;
};

TEST(RoundingModeParse, AcceptsTheFiveNamesAsValuesZeroToFour) {
  const RoundingCase cases[] = {
      {"nearest-even", RoundingMode::NearestEven},         {"towards-zero", RoundingMode::TowardsZero},
      {"towards-positive", RoundingMode::TowardsPositive}, {"towards-negative", RoundingMode::TowardsNegative},
      {"nearest-away", RoundingMode::NearestAway},
  };
  // Counts up with the table, so the five names must land on 0 to 4 in order.
  unsigned expected_number = 0;
  for (const auto& c : cases) {
    const auto parsed = RoundingMode::from_str(c.text);
    // ASSERT rather than EXPECT, because std::get below would throw on the other alternative.
    ASSERT_TRUE(std::holds_alternative<RoundingMode>(parsed)) << c.text;
    const RoundingMode mode = std::get<RoundingMode>(parsed);
    EXPECT_EQ(mode, c.value) << c.text;
    EXPECT_EQ(static_cast<unsigned>(static_cast<RoundingMode::Value>(mode)), expected_number++) << c.text;
  }
}

TEST(RoundingModeParse, RejectsEveryOtherSpellingWithTheInputInTheText) {
  // Near misses: other cases, an underscore, a blank at either end, a bare prefix, a trailing
  // newline and an extra dash.
  const std::string rejected[] = {
      "NEAREST-EVEN", "Nearest-even",   "nearest_even", " nearest-even", "nearest-even ", "",
      "nearest",      "towards-zero\n", "TOWARDS-ZERO", "nearest-away-",
  };
  for (const auto& text : rejected) {
    const auto parsed = RoundingMode::from_str(text);
    ASSERT_TRUE(std::holds_alternative<std::string>(parsed)) << '[' << text << ']';
    EXPECT_EQ(std::get<std::string>(parsed), "Unknown rounding mode: " + text);
  }
}

TEST(RoundingModeParse, ComparesTheWholeInputIncludingEmbeddedNul) {
  // The explicit length keeps the trailing NUL, so a parser that compared only up to the first NUL
  // would wrongly accept this.
  const std::string with_nul("nearest-even\0", 13);
  const auto parsed = RoundingMode::from_str(with_nul);
  ASSERT_TRUE(std::holds_alternative<std::string>(parsed));
  EXPECT_EQ(std::get<std::string>(parsed), "Unknown rounding mode: " + with_nul);
}

TEST(RoundingModeParse, EmptyInputEndsTheTextAfterTheBlank) {
  const auto parsed = RoundingMode::from_str("");
  ASSERT_TRUE(std::holds_alternative<std::string>(parsed));
  // The prefix keeps its trailing blank even when nothing follows it.
  EXPECT_EQ(std::get<std::string>(parsed), "Unknown rounding mode: ");
}

TEST(OutOfRangeModeParse, AcceptsClampAndWrap) {
  const auto clamp = OutOfRangeMode::from_str("clamp");
  const auto wrap = OutOfRangeMode::from_str("wrap");
  ASSERT_TRUE(std::holds_alternative<OutOfRangeMode>(clamp));
  ASSERT_TRUE(std::holds_alternative<OutOfRangeMode>(wrap));
  EXPECT_EQ(std::get<OutOfRangeMode>(clamp), OutOfRangeMode::Clamp);
  EXPECT_EQ(std::get<OutOfRangeMode>(wrap), OutOfRangeMode::Wrap);
  EXPECT_EQ(static_cast<unsigned>(OutOfRangeMode::Clamp), 0u);
  EXPECT_EQ(static_cast<unsigned>(OutOfRangeMode::Wrap), 1u);
}

TEST(OutOfRangeModeParse, RejectsEveryOtherSpellingWithTheInputInTheText) {
  // The last entry is a rounding-mode name, which this parser must reject with its own
  // out_of_range prefix.
  const std::string rejected[] = {"CLAMP", "Wrap", "clamp ", " clamp", "", "clip", "wrap\t", "nearest-even"};
  for (const auto& text : rejected) {
    const auto parsed = OutOfRangeMode::from_str(text);
    ASSERT_TRUE(std::holds_alternative<std::string>(parsed)) << '[' << text << ']';
    EXPECT_EQ(std::get<std::string>(parsed), "Unknown out_of_range mode: " + text);
  }
}

}  // namespace
}  // namespace tessaline
