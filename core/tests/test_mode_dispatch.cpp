// The run's modes turned into compile-time constants, and the mode lists the instantiations are
// written from.
#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <vector>

#include "conversions/mode_constant.hpp"
#include "rules/target_range.hpp"
#include "tessaline/element_types.hpp"
#include "tessaline/modes.hpp"

namespace tessaline {
namespace {

// The five rounding modes in enumerator order, each once; modes_where filters this array, so the
// list test below checks both membership and order against it.
const RoundingMode::Value kEveryMode[] = {RoundingMode::NearestEven, RoundingMode::TowardsZero,
                                          RoundingMode::TowardsPositive, RoundingMode::TowardsNegative,
                                          RoundingMode::NearestAway};

// with_mode_constant calls the lambda with a type whose static value is the mode, so reading it
// back shows that each runtime mode reaches its own instantiation and not a neighbour's.
TEST(ModeConstant, EachModeReachesTheLoopAsItself) {
  for (const RoundingMode::Value mode : kEveryMode) {
    const RoundingMode::Value seen = with_mode_constant(mode, [](auto m) { return decltype(m)::value; });
    EXPECT_EQ(seen, mode) << static_cast<int>(mode);
  }
}

// One row per out_of_range option, with the rule an integer target and the rule a floating target
// must receive; an empty mode is the option left out.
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
    // i8 and u64 span the integer widths and both signednesses; f16, f32 and f64 are the three
    // floating widths.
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
    // Evaluated at compile time for every rule that with_range_rule<f32> instantiates the lambda
    // with, so a float dispatch that still reached Wrap would stop the build instead of failing a
    // run.
    static_assert(decltype(r)::value != RangeRule::Wrap);
    return decltype(r)::value;
  };
  EXPECT_EQ(with_range_rule<f32>(OutOfRangeMode::Wrap, loop), RangeRule::Check);
}

// Keeps, in kEveryMode order, the modes the predicate accepts; the function-pointer parameter
// takes the captureless lambdas below.
std::vector<RoundingMode::Value> modes_where(bool (*keep)(RoundingMode::Value)) {
  std::vector<RoundingMode::Value> kept;
  for (const RoundingMode::Value mode : kEveryMode)
    if (keep(mode)) kept.push_back(mode);
  return kept;
}

// Callback for the list macros: each expansion appends the named enumerator to the vector passed
// through.
#define TESSALINE_TEST_COLLECT(LIST, MODE) LIST.push_back(RoundingMode::MODE);

TEST(ModeLists, EachListHoldsItsModesOnceInEnumeratorOrder) {
  std::vector<RoundingMode::Value> every, directed, with_field;
  // Each macro expands to one push_back per listed mode, so the vectors keep the lists' order and
  // any repeats.
  TESSALINE_ROUNDING_MODES(TESSALINE_TEST_COLLECT, every)
  TESSALINE_DIRECTED_MODES(TESSALINE_TEST_COLLECT, directed)
  TESSALINE_ROUNDING_FIELD_MODES(TESSALINE_TEST_COLLECT, with_field)
  EXPECT_EQ(every, modes_where([](RoundingMode::Value) { return true; }));
  // The directed list is every mode but NearestEven, so NearestAway counts as directed.
  EXPECT_EQ(directed, modes_where([](RoundingMode::Value m) { return m != RoundingMode::NearestEven; }));
  EXPECT_EQ(with_field, modes_where([](RoundingMode::Value m) { return m != RoundingMode::NearestAway; }));
}

// The rules with_range_rule hands on for D over every option, each once, in enumerator order.
template <class D>
std::vector<RangeRule> rules_handed_on() {
  std::vector<RangeRule> rules;
  for (const std::optional<OutOfRangeMode> option :
       {std::optional<OutOfRangeMode>{}, std::optional<OutOfRangeMode>{OutOfRangeMode::Clamp},
        std::optional<OutOfRangeMode>{OutOfRangeMode::Wrap}}) {
    const RangeRule rule = with_range_rule<D>(option, [](auto r) { return decltype(r)::value; });
    // Repeats are dropped: for a float target, the absent option and Wrap both give Check, so the
    // result is Check and Clamp.
    if (std::find(rules.begin(), rules.end(), rule) == rules.end()) rules.push_back(rule);
  }
  // Sorted ascending, so the comparison requires the list macros to follow enumerator order.
  std::sort(rules.begin(), rules.end());
  return rules;
}

#define TESSALINE_TEST_COLLECT_RULE(LIST, RULE) LIST.push_back(RangeRule::RULE);

TEST(RangeRuleLists, EachListHoldsTheRulesTheDispatcherHandsOnForItsTargets) {
  std::vector<RangeRule> integer_target, float_target;
  TESSALINE_RANGE_RULES(TESSALINE_TEST_COLLECT_RULE, integer_target)
  TESSALINE_FLOAT_TARGET_RANGE_RULES(TESSALINE_TEST_COLLECT_RULE, float_target)
  EXPECT_EQ(integer_target, rules_handed_on<i16>());
  EXPECT_EQ(float_target, rules_handed_on<f64>());
}

}  // namespace
}  // namespace tessaline
