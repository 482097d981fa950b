// The run's modes turned into compile-time constants, and the mode lists the instantiations are
// written from.
#include <gtest/gtest.h>

#include <optional>
#include <vector>

#include "conversions/mode_constant.hpp"
#include "rules/target_range.hpp"
#include "tessaline/element_types.hpp"
#include "tessaline/modes.hpp"

namespace tessaline {
namespace {

const RoundingMode::Value kEveryMode[] = {RoundingMode::NearestEven, RoundingMode::TowardsZero,
                                          RoundingMode::TowardsPositive, RoundingMode::TowardsNegative,
                                          RoundingMode::NearestAway};

TEST(ModeConstant, EachModeReachesTheLoopAsItself) {
  for (const RoundingMode::Value mode : kEveryMode) {
    const RoundingMode::Value seen = with_mode_constant(mode, [](auto m) { return decltype(m)::value; });
    EXPECT_EQ(seen, mode) << static_cast<int>(mode);
  }
}

struct RuleCase {
  std::optional<OutOfRangeMode> mode;
  RangeRule integer_target;
  RangeRule float_target;
};

TEST(RangeRuleConstant, EachOptionReachesTheLoopAsItsRuleAndWrapChecksAFloatTarget) {
  const RuleCase cases[] = {
      {std::nullopt, RangeRule::Check, RangeRule::Check},
      {OutOfRangeMode::Clamp, RangeRule::Clamp, RangeRule::Clamp},
      {OutOfRangeMode::Wrap, RangeRule::Wrap, RangeRule::Check},
  };
  const auto rule_of = [](auto r) { return decltype(r)::value; };
  for (const RuleCase& c : cases) {
    const int option = c.mode ? static_cast<int>(*c.mode) : -1;
    EXPECT_EQ(with_range_rule<i8>(c.mode, rule_of), c.integer_target) << option;
    EXPECT_EQ(with_range_rule<u64>(c.mode, rule_of), c.integer_target) << option;
    EXPECT_EQ(with_range_rule<f16>(c.mode, rule_of), c.float_target) << option;
    EXPECT_EQ(with_range_rule<f32>(c.mode, rule_of), c.float_target) << option;
    EXPECT_EQ(with_range_rule<f64>(c.mode, rule_of), c.float_target) << option;
  }
}

TEST(RangeRuleConstant, AFloatTargetIsNeverCompiledWithWrap) {
  // The loop would not compile for Wrap: a floating target has no such loop.
  const auto loop = [](auto r) {
    static_assert(decltype(r)::value != RangeRule::Wrap);
    return decltype(r)::value;
  };
  EXPECT_EQ(with_range_rule<f32>(OutOfRangeMode::Wrap, loop), RangeRule::Check);
}

std::vector<RoundingMode::Value> modes_where(bool (*keep)(RoundingMode::Value)) {
  std::vector<RoundingMode::Value> kept;
  for (const RoundingMode::Value mode : kEveryMode)
    if (keep(mode)) kept.push_back(mode);
  return kept;
}

#define TESSALINE_TEST_COLLECT(LIST, MODE) LIST.push_back(RoundingMode::MODE);

TEST(ModeLists, EachListHoldsItsModesOnceInEnumeratorOrder) {
  std::vector<RoundingMode::Value> every, directed, with_field;
  TESSALINE_ROUNDING_MODES(TESSALINE_TEST_COLLECT, every)
  TESSALINE_DIRECTED_MODES(TESSALINE_TEST_COLLECT, directed)
  TESSALINE_ROUNDING_FIELD_MODES(TESSALINE_TEST_COLLECT, with_field)
  EXPECT_EQ(every, modes_where([](RoundingMode::Value) { return true; }));
  EXPECT_EQ(directed, modes_where([](RoundingMode::Value m) { return m != RoundingMode::NearestEven; }));
  EXPECT_EQ(with_field, modes_where([](RoundingMode::Value m) { return m != RoundingMode::NearestAway; }));
}

}  // namespace
}  // namespace tessaline
