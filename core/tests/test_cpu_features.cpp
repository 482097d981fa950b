/*
 * Tests CPU feature detection two ways. detect_cpu_features and the cached cpu_features() are
 * compared with the compiler runtime's __builtin_cpu_supports and with the flags line of
 * /proc/cpuinfo. The pure decoder features_from_cpuid is tested on hand-built CpuidWords.
 * feature_rows is the table every test walks: it ties each CpuFeatures flag, reached through a
 * member pointer, to the name the compiler and the kernel use for it. The cpuinfo test skips
 * itself when no flags are found.
 */
#include <gtest/gtest.h>

#include <fstream>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "features/cpu_features_decode.hpp"
#include "tessaline/cpu_features.hpp"

namespace tessaline {
namespace {

// One feature's names in each source of truth.
struct FeatureRow {
  const char* name;
  // A member pointer, so one loop can read any flag as f.*row.field.
  bool CpuFeatures::*field;
  const char* linux_flag;             // as /proc/cpuinfo names it
  std::optional<bool> compiler_says;  // the compiler runtime's own detection, where it has one
};

std::vector<FeatureRow> feature_rows() {
  // Must run before the __builtin_cpu_supports calls below, which read the data it fills in.
  __builtin_cpu_init();
  return {
    {"sse3", &CpuFeatures::sse3, "pni", __builtin_cpu_supports("sse3") != 0},
        {"ssse3", &CpuFeatures::ssse3, "ssse3", __builtin_cpu_supports("ssse3") != 0},
        {"sse4_1", &CpuFeatures::sse4_1, "sse4_1", __builtin_cpu_supports("sse4.1") != 0},
        {"sse4_2", &CpuFeatures::sse4_2, "sse4_2", __builtin_cpu_supports("sse4.2") != 0},
        {"popcnt", &CpuFeatures::popcnt, "popcnt", __builtin_cpu_supports("popcnt") != 0},
        {"avx", &CpuFeatures::avx, "avx", __builtin_cpu_supports("avx") != 0},
        {"avx2", &CpuFeatures::avx2, "avx2", __builtin_cpu_supports("avx2") != 0},
        {"bmi1", &CpuFeatures::bmi1, "bmi1", __builtin_cpu_supports("bmi") != 0},
        {"bmi2", &CpuFeatures::bmi2, "bmi2", __builtin_cpu_supports("bmi2") != 0},
        {"fma", &CpuFeatures::fma, "fma", __builtin_cpu_supports("fma") != 0},
#if defined(__clang__) && __clang_major__ < 16
        // Clang's runtime learnt these two names only later; the kernel's flags still check them.
        {"lzcnt", &CpuFeatures::lzcnt, "abm", std::nullopt}, {"f16c", &CpuFeatures::f16c, "f16c", std::nullopt},
#else
        {"lzcnt", &CpuFeatures::lzcnt, "abm", __builtin_cpu_supports("lzcnt") != 0},
        {"f16c", &CpuFeatures::f16c, "f16c", __builtin_cpu_supports("f16c") != 0},
#endif
  };
}

// The kernel's view of the processor (flags it reports only when it also enabled the state).
std::set<std::string> linux_cpu_flags() {
  // If the file cannot be opened, getline fails at once and the empty set tells the kernel test to
  // skip.
  std::ifstream cpuinfo("/proc/cpuinfo");
  std::string line;
  while (std::getline(cpuinfo, line)) {
    // rfind at position 0 is a prefix test. Only the first "flags" line is read.
    if (line.rfind("flags", 0) != 0) continue;
    // With no colon, find returns npos and npos + 1 wraps to 0, so the whole line is split.
    std::istringstream words(line.substr(line.find(':') + 1));
    std::set<std::string> flags;
    for (std::string w; words >> w;) flags.insert(w);
    return flags;
  }
  return {};
}

TEST(CpuFeatures, AgreesWithTheCompilerRuntimeDetection) {
  const CpuFeatures f = detect_cpu_features();
  for (const auto& row : feature_rows()) {
    // Rows with no compiler answer (older Clang) are skipped here.
    if (row.compiler_says) {
      EXPECT_EQ(f.*row.field, *row.compiler_says) << row.name;
    }
  }
}

TEST(CpuFeatures, AgreesWithTheKernelsFlags) {
  const auto flags = linux_cpu_flags();
  if (flags.empty()) GTEST_SKIP() << "no /proc/cpuinfo";
  const CpuFeatures f = detect_cpu_features();
  // A flag missing from the set means the feature must be off. "pni" and "abm" are the kernel's
  // names for sse3 and lzcnt.
  for (const auto& row : feature_rows()) EXPECT_EQ(f.*row.field, flags.count(row.linux_flag) == 1) << row.name;
}

// x86_64_v3 must equal the AND of every flag except f16c: twelve rows minus one. Clearing f16c
// must then leave it unchanged.
TEST(CpuFeatures, X8664V3IsExactlyTheElevenFeatures) {
  const CpuFeatures f = detect_cpu_features();
  bool all = true;
  for (const auto& row : feature_rows())
    if (row.field != &CpuFeatures::f16c) all = all && f.*row.field;
  EXPECT_EQ(f.x86_64_v3(), all);
  CpuFeatures without_f16c = f;
  without_f16c.f16c = false;
  EXPECT_EQ(without_f16c.x86_64_v3(), f.x86_64_v3());
}

// Eight threads make their first calls to cpu_features() concurrently, and the main thread calls
// it after. Every copy must equal a fresh detection, field by field.
TEST(CpuFeatures, CachedRecordIsTheDetectedOneFromEveryThread) {
  const CpuFeatures fresh = detect_cpu_features();
  std::vector<CpuFeatures> seen(8);
  std::vector<std::thread> threads;
  for (auto& slot : seen) threads.emplace_back([&slot] { slot = cpu_features(); });
  for (auto& t : threads) t.join();
  seen.push_back(cpu_features());
  for (const auto& s : seen)
    for (const auto& row : feature_rows()) EXPECT_EQ(s.*row.field, fresh.*row.field) << row.name;
}

// Register bits of every feature, XSAVE and OSXSAVE, and an XCR0 with SSE and AVX state on.
constexpr CpuidWords kEverything{(1u << 0) | (1u << 9) | (1u << 12) | (1u << 19) | (1u << 20) | (1u << 23) |
                                     (1u << 26) | (1u << 27) | (1u << 28) | (1u << 29),
                                 (1u << 3) | (1u << 5) | (1u << 8), 1u << 5, 0x7};

// The four features that also need the processor state the OS enables through XSAVE.
bool uses_avx_state(bool CpuFeatures::*field) {
  return field == &CpuFeatures::avx || field == &CpuFeatures::avx2 || field == &CpuFeatures::fma ||
         field == &CpuFeatures::f16c;
}

// Only those four features depend on XSAVE (bit 26), OSXSAVE (bit 27) and XCR0. Every other
// feature stays on in each case.
TEST(CpuFeaturesRule, AvxStateFeaturesNeedXsaveOsxsaveAndBothXcr0Bits) {
  struct Case {
    const char* what;
    CpuidWords words;
    bool avx_state_usable;
  };
  CpuidWords no_xsave = kEverything, no_osxsave = kEverything, no_sse_state = kEverything, no_avx_state = kEverything,
             only_sse_and_avx = kEverything;
  no_xsave.leaf1_ecx &= ~(1u << 26);
  no_osxsave.leaf1_ecx &= ~(1u << 27);
  // From the case names: 0x7 with bit 1 cleared.
  no_sse_state.xcr0 = 0x5;
  no_avx_state.xcr0 = 0x3;
  // Bits 1 and 2 without bit 0 still count as usable, so only those two XCR0 bits are required.
  only_sse_and_avx.xcr0 = 0x6;
  const Case cases[] = {
      {"everything", kEverything, true},
      {"no XSAVE", no_xsave, false},
      {"no OSXSAVE", no_osxsave, false},
      {"XCR0 without SSE state", no_sse_state, false},
      {"XCR0 without AVX state", no_avx_state, false},
      {"XCR0 bits 1 and 2 alone", only_sse_and_avx, true},
  };
  for (const auto& c : cases) {
    const CpuFeatures f = features_from_cpuid(c.words);
    for (const auto& row : feature_rows()) {
      EXPECT_EQ(f.*row.field, uses_avx_state(row.field) ? c.avx_state_usable : true) << c.what << ": " << row.name;
    }
  }
}

// Starting from kEverything, clearing one bit must turn off exactly its own feature.
TEST(CpuFeaturesRule, EachFeatureComesFromItsOwnBit) {
  struct Bit {
    bool CpuFeatures::*field;
    std::uint32_t CpuidWords::*word;
    unsigned bit;
  };
  const Bit bits[] = {
      {&CpuFeatures::sse3, &CpuidWords::leaf1_ecx, 0},    {&CpuFeatures::ssse3, &CpuidWords::leaf1_ecx, 9},
      {&CpuFeatures::fma, &CpuidWords::leaf1_ecx, 12},    {&CpuFeatures::sse4_1, &CpuidWords::leaf1_ecx, 19},
      {&CpuFeatures::sse4_2, &CpuidWords::leaf1_ecx, 20}, {&CpuFeatures::popcnt, &CpuidWords::leaf1_ecx, 23},
      {&CpuFeatures::avx, &CpuidWords::leaf1_ecx, 28},    {&CpuFeatures::f16c, &CpuidWords::leaf1_ecx, 29},
      {&CpuFeatures::bmi1, &CpuidWords::leaf7_ebx, 3},    {&CpuFeatures::avx2, &CpuidWords::leaf7_ebx, 5},
      {&CpuFeatures::bmi2, &CpuidWords::leaf7_ebx, 8},    {&CpuFeatures::lzcnt, &CpuidWords::ext1_ecx, 5},
  };
  for (const auto& b : bits) {
    CpuidWords words = kEverything;
    // The member pointer picks which CPUID register word loses the bit.
    words.*b.word &= ~(1u << b.bit);
    const CpuFeatures f = features_from_cpuid(words);
    for (const auto& row : feature_rows()) EXPECT_EQ(f.*row.field, row.field != b.field) << row.name;
    // x86_64_v3 survives only the loss of f16c's bit.
    EXPECT_EQ(f.x86_64_v3(), b.field == &CpuFeatures::f16c);
  }
  EXPECT_TRUE(features_from_cpuid(kEverything).x86_64_v3());
  // All-zero words must report no feature at all.
  const CpuFeatures none = features_from_cpuid(CpuidWords{});
  for (const auto& row : feature_rows()) EXPECT_FALSE(none.*row.field) << row.name;
}

}  // namespace
}  // namespace tessaline
