// The build takes its levels from the engine's one list by reading level_list.hpp (core/cmake/
// level_list.cmake); these tests hold what it read to the list as the compiler sees it, so that
// the two cannot drift: the names, the namespaces, the levels the engine tests run again at, the
// namespaces the object check allows, and each level's flags against the features it needs.
#include <gtest/gtest.h>

#include <cstddef>
#include <iterator>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "levels/levels.hpp"
#include "levels_as_built.hpp"
#include "tessaline/cpu_features.hpp"

namespace tessaline {
namespace {

// The list's namespaces as the compiler spells them.
#define TESSALINE_TEST_NAMESPACE(ns, ...) #ns,
constexpr const char* kNamespaces[] = {TESSALINE_LEVEL_LIST(TESSALINE_TEST_NAMESPACE)};
#undef TESSALINE_TEST_NAMESPACE
// And those of their F16C loops.
#define TESSALINE_TEST_F16C_NAMESPACE(ns, level, name, needs, f16c_ns, ...) #f16c_ns,
constexpr const char* kF16cNamespaces[] = {TESSALINE_LEVEL_LIST(TESSALINE_TEST_F16C_NAMESPACE)};
#undef TESSALINE_TEST_F16C_NAMESPACE

std::vector<std::string> strings(const char* const* begin, const char* const* end) { return {begin, end}; }

std::vector<std::string> split(const std::string& text, char separator) {
  std::vector<std::string> parts;
  std::istringstream in(text);
  for (std::string part; std::getline(in, part, separator);)
    if (!part.empty()) parts.push_back(part);
  return parts;
}

TEST(LevelFacts, TheBuildReadTheEngineList) {
  std::vector<std::string> engine_names;
  for (std::size_t i = 0; i < kLevelCount; ++i) engine_names.push_back(level_name(static_cast<Level>(i)));
  EXPECT_EQ(strings(std::begin(testing::as_built::kLevelNames), std::end(testing::as_built::kLevelNames)),
            engine_names);
  EXPECT_EQ(strings(std::begin(testing::as_built::kLevelNamespaces), std::end(testing::as_built::kLevelNamespaces)),
            strings(std::begin(kNamespaces), std::end(kNamespaces)));
}

TEST(LevelFacts, EngineTestsRunAgainAtEveryLevelBelowTheHighestFromTheTopDown) {
  std::vector<std::string> below;
  for (std::size_t i = kLevelCount - 1; i-- > 0;) below.push_back(level_name(static_cast<Level>(i)));
  EXPECT_EQ(
      strings(std::begin(testing::as_built::kLevelsTestedAgain), std::end(testing::as_built::kLevelsTestedAgain)),
      below);
}

// The compiler flags of the level units and the feature each allows.
struct FlagRow {
  const char* flag;
  bool CpuFeatures::*field;
};
constexpr FlagRow kFlags[] = {
    {"-msse3", &CpuFeatures::sse3},     {"-mssse3", &CpuFeatures::ssse3}, {"-msse4.1", &CpuFeatures::sse4_1},
    {"-msse4.2", &CpuFeatures::sse4_2}, {"-mpopcnt", &CpuFeatures::popcnt}, {"-mavx", &CpuFeatures::avx},
    {"-mavx2", &CpuFeatures::avx2},     {"-mbmi", &CpuFeatures::bmi1},     {"-mbmi2", &CpuFeatures::bmi2},
    {"-mfma", &CpuFeatures::fma},       {"-mlzcnt", &CpuFeatures::lzcnt},  {"-mf16c", &CpuFeatures::f16c},
};

CpuFeatures everything() {
  CpuFeatures f;
  for (const FlagRow& row : kFlags) f.*row.field = true;
  return f;
}

// The features the level's test of a record asks for: those without which it fails.
std::set<std::string> features_needed(Level level) {
  std::set<std::string> needed;
  for (const FlagRow& row : kFlags) {
    CpuFeatures f = everything();
    f.*row.field = false;
    if (!level_runs_on(level, f)) needed.insert(row.flag);
  }
  return needed;
}

TEST(LevelFacts, EachLevelsUnitsAreCompiledForExactlyTheFeaturesItsTestNeeds) {
  std::set<std::string> below;
  for (std::size_t i = 0; i < kLevelCount; ++i) {
    const Level level = static_cast<Level>(i);
    const std::vector<std::string> flags = split(testing::as_built::kLevelFlags[i], ' ');
    for (const std::string& flag : flags) {
      bool known = false;
      for (const FlagRow& row : kFlags) known |= flag == row.flag;
      EXPECT_TRUE(known) << level_name(level) << ": " << flag << " allows no feature of the record";
    }
    const std::set<std::string> needed = features_needed(level);
    EXPECT_EQ(std::set<std::string>(flags.begin(), flags.end()), needed) << level_name(level);
    // F16C is never a level's: it has units of its own (the list's F16C column).
    EXPECT_EQ(needed.count("-mf16c"), 0u) << level_name(level);
    EXPECT_TRUE(level_runs_on(level, everything())) << level_name(level);
    // A level runs only where every level below it runs (the choice walks up the list).
    for (const std::string& feature : below) EXPECT_EQ(needed.count(feature), 1u) << level_name(level) << feature;
    if (i > 0) {
      EXPECT_LT(below.size(), needed.size()) << level_name(level) << " needs no more than the one below";
    }
    below = needed;
  }
}

TEST(LevelFacts, TheObjectCheckAllowsExactlyTheLevelsWithFlagsOfTheirOwn) {
  const std::vector<std::string> allowed = split(testing::as_built::kVectorNamespaces, ',');
  const std::set<std::string> allowed_set(allowed.begin(), allowed.end());
  for (std::size_t i = 0; i < kLevelCount; ++i) {
    const bool has_flags = testing::as_built::kLevelFlags[i][0] != '\0';
    EXPECT_EQ(allowed_set.count(kNamespaces[i]), has_flags ? 1u : 0u) << kNamespaces[i];
    // A level's F16C loops are in a namespace of their own, or nested in one, that the check
    // allows as well (its prefix covers the nested ones).
    const std::string f16c = kF16cNamespaces[i];
    if (f16c != kNamespaces[i]) {
      EXPECT_EQ(allowed_set.count(f16c.substr(0, f16c.find("::"))), 1u) << f16c;
    }
  }
}

}  // namespace
}  // namespace tessaline
