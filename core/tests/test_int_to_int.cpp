/*
 * Checks every integer-to-integer engine pair against an exact 128-bit model of one element. A
 * value inside the range both types share is stored as it is. Any other value is clamped, wrapped
 * modulo 2^width, or reported as an out-of-range error when no mode is set. check_run converts a
 * run placed at an odd address through convert_slice_int_to_int, then walks it in order: the first
 * matching map entry beats the model, and a failure must leave the failing element, the later ones
 * and the slack past the end untouched. kEnginePairs binds each pair's type names to its model
 * check and a one-element converter, used by the parameterized suite and the example tables.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cstdint>
#include <cstring>
#include <limits>
#include <optional>
#include <random>
#include <string>
#include <variant>
#include <vector>

#include "error_number_print.hpp"
#include "tessaline/convert.hpp"
#include "tessaline/pair_table.hpp"

namespace tessaline {
namespace {

using i128 = __int128;
using Mode = std::optional<OutOfRangeMode>;

// True when every value of S is a value of D.
template <class S, class D>
constexpr bool holds_every_value = (std::numeric_limits<S>::min() == 0 || std::numeric_limits<D>::min() != 0) &&
                                   (std::numeric_limits<S>::digits <= std::numeric_limits<D>::digits);

// The integer pairs the engine serves are exactly those where some source value is lost.
#define CHECK_ENGINE_MEANS_LOSSY(S, D) static_assert(!holds_every_value<S, D>);
#define CHECK_DIRECT_MEANS_LOSSLESS(S, D) static_assert(holds_every_value<S, D>);
// Each expansion emits one static_assert per listed pair, so a pair listed under the wrong kind
// fails to compile.
TESSALINE_PAIRS(II, Engine, CHECK_ENGINE_MEANS_LOSSY)
TESSALINE_PAIRS(II, Direct, CHECK_DIRECT_MEANS_LOSSLESS)

std::string text_of(i128 v) {
  // Prints a 128-bit integer in decimal. Zero is handled first because the digit loop writes
  // nothing when m starts at 0.
  if (v == 0) return "0";
  const bool negative = v < 0;
  // Negates in unsigned arithmetic so that the most negative i128 does not overflow.
  unsigned __int128 m = negative ? -static_cast<unsigned __int128>(v) : static_cast<unsigned __int128>(v);
  std::string s;
  for (; m != 0; m /= 10) s.insert(s.begin(), static_cast<char>('0' + static_cast<int>(m % 10)));
  return negative ? "-" + s : s;
}

std::string mode_name(Mode mode) {
  if (!mode) return "absent";
  return *mode == OutOfRangeMode::Clamp ? "clamp" : "wrap";
}

// The rule of one element, in exact 128-bit arithmetic: the stored value, or the error.
template <class S, class D>
struct Model {
  static constexpr i128 s_min = std::numeric_limits<S>::min(), s_max = std::numeric_limits<S>::max();
  static constexpr i128 d_min = std::numeric_limits<D>::min(), d_max = std::numeric_limits<D>::max();
  // [lo, hi] is where the ranges of S and D overlap, and it is the range an error reports; for
  // int8 -> uint8 it is [0, 127], matching "out of range [0, 127]".
  static constexpr i128 lo = std::max(s_min, d_min), hi = std::min(s_max, d_max);
  // digits leaves out the sign bit, so int8 gives 7 + 1 = 8 and uint16 gives 16 + 0 = 16.
  static constexpr int width = std::numeric_limits<D>::digits + std::numeric_limits<D>::is_signed;

  static std::variant<i128, CastError> convert(i128 x, Mode mode) {
    if (lo <= x && x <= hi) return x;
    if (!mode) {
      // All three are values of S, so they keep S's own integer type.
      return CastError::out_of_range(static_cast<S>(x), static_cast<S>(lo), static_cast<S>(hi));
    }
    // x is a value of S outside [lo, hi], so it also lies outside D: below d_min it clamps to
    // d_min, otherwise to d_max.
    if (*mode == OutOfRangeMode::Clamp) return x < d_min ? d_min : d_max;
    const unsigned __int128 modulus = static_cast<unsigned __int128>(1) << width;
    // Wrap keeps the low width bits of x's two's-complement pattern; for example int32 300 ->
    // uint8 gives 300 & 255 = 44, and -1 gives 255.
    i128 low = static_cast<i128>(static_cast<unsigned __int128>(x) & (modulus - 1));
    // For a signed D, a low part above d_max is read as negative: uint16 40000 -> int16 gives
    // 40000 - 65536 = -25536.
    if (std::numeric_limits<D>::is_signed && low > d_max) low -= static_cast<i128>(modulus);
    return low;
  }
};

// Source values worth trying for a pair: extremes, -1/0/1, both range ends and D's own ends
// with their neighbours, and random values of every magnitude.
template <class S, class D>
std::vector<S> interesting_values(std::mt19937_64& rng) {
  using M = Model<S, D>;
  std::vector<i128> wanted = {M::s_min, M::s_max, -1, 0, 1, 2, -2};
  for (i128 edge : {M::lo, M::hi, M::d_min, M::d_max})
    for (i128 d = -2; d <= 2; ++d) wanted.push_back(edge + d);
  for (int i = 0; i < 200; ++i) {
    wanted.push_back(static_cast<S>(rng()));                                             // any bit pattern of S
    // Shifting a random 64-bit value arithmetically by 0..63 spreads the picks over every
    // magnitude and both signs.
    wanted.push_back(static_cast<S>(static_cast<std::int64_t>(rng()) >> (rng() % 64)));  // any magnitude
    // Draws a value in [lo, hi). The span is capped at INT64_MAX so the modulus fits in uint64_t
    // for the 64-bit pairs.
    wanted.push_back(M::lo +
                     static_cast<i128>(rng() % static_cast<std::uint64_t>(std::min<i128>(M::hi - M::lo, INT64_MAX))));
  }
  std::vector<S> values;
  for (i128 v : wanted)
    if (M::s_min <= v && v <= M::s_max) values.push_back(static_cast<S>(v));
  std::shuffle(values.begin(), values.end(), rng);
  return values;
}

constexpr unsigned char kUntouched = 0xa5;

// A run at an odd address, filled with the untouched pattern, with room for `slack` more
// elements past the converted ones.
template <class T>
struct OddBuffer {
  std::vector<unsigned char> bytes;
  // One extra leading byte puts the elements one byte past the start of the allocation, and every
  // byte starts as kUntouched.
  explicit OddBuffer(std::size_t count) : bytes(count * sizeof(T) + 1, kUntouched) {}
  void* data() { return bytes.data() + 1; }
  std::size_t size() const { return (bytes.size() - 1) / sizeof(T); }
  // Reads through memcpy because the element sits at an offset of one byte and may be misaligned
  // for T.
  T at(std::size_t i) const {
    T v;
    std::memcpy(&v, bytes.data() + 1 + i * sizeof(T), sizeof(T));
    return v;
  }
  // Counts as untouched only if every byte of element i still holds the fill pattern.
  bool untouched(std::size_t i) const {
    for (std::size_t b = 0; b < sizeof(T); ++b)
      if (bytes[1 + i * sizeof(T) + b] != kUntouched) return false;
    return true;
  }
};

template <class S>
OddBuffer<S> source_buffer(const std::vector<S>& values) {
  OddBuffer<S> buffer(values.size());
  // The copy is skipped for an empty run.
  if (!values.empty()) std::memcpy(buffer.data(), values.data(), values.size() * sizeof(S));
  return buffer;
}

// An ASSERT here returns only from this helper. Beyond the formatted text, the value, min and max
// fields must match as well.
void expect_same_error(const CastResult& got, const CastError& want, const std::string& where) {
  ASSERT_TRUE(got.has_value()) << where << ": expected a failure";
  EXPECT_EQ(got->kind, ErrorKind::OutOfRange) << where;
  EXPECT_EQ(got->value, want.value) << where;
  EXPECT_EQ(got->min, want.min) << where;
  EXPECT_EQ(got->max, want.max) << where;
  EXPECT_EQ(got->fmt(), want.fmt()) << where;
}

// Converts `values` under `mode` and `map` into a target of `values.size() + extra` elements
// and checks every element against the model: written as the rule says up to the first
// failure, untouched from it on and past the end.
template <class S, class D>
void check_run(const std::vector<S>& values, Mode mode, const ScalarMap<S, D>& map, std::size_t extra,
               const std::string& where) {
  using M = Model<S, D>;
  const OddBuffer<S> source = source_buffer(values);
  // The target has `extra` slack elements past the converted length, so a write past the run would
  // show up as a touched element.
  OddBuffer<D> target(values.size() + extra);
  CastOptions<S, D> options;
  options.scalar_map = map;
  options.out_of_range = mode;
  // Every rounding mode must give the same result; use a different one per call.
  options.rounding = static_cast<RoundingMode::Value>(values.size() % 5);
  // The source pointer is taken from bytes directly because source is const and OddBuffer::data()
  // is not a const member.
  const CastResult result = convert_slice_int_to_int<S, D>(SourceRun<S>(source.bytes.data() + 1, values.size()),
                                                           TargetRun<D>(target.data(), target.size()), options);
  // Staying at values.size() means no element failed.
  std::size_t failed_at = values.size();
  for (std::size_t i = 0; i < values.size(); ++i) {
    const std::string at = where + " [" + std::to_string(i) + "] = " + text_of(values[i]);
    const MapEntry<S, D>* entry = nullptr;
    // The scan stops at the first match, which is how the first of several entries for one source
    // wins.
    for (const auto& e : map)
      if (e.source == values[i]) {
        entry = &e;
        break;
      }
    // A mapped element takes its entry's target even when it is out of range and no mode is set.
    if (entry != nullptr) {
      ASSERT_EQ(target.at(i), entry->target) << at << " (mapped)";
      continue;
    }
    // At the first element the model rejects, the call must report that very error and stop, so
    // the walk ends there.
    const auto want = M::convert(values[i], mode);
    if (const auto* error = std::get_if<CastError>(&want)) {
      failed_at = i;
      expect_same_error(result, *error, at);
      break;
    }
    ASSERT_EQ(static_cast<i128>(target.at(i)), std::get<i128>(want)) << at;
  }
  if (failed_at == values.size()) {
    EXPECT_FALSE(result.has_value()) << where << ": " << result->fmt();
  }
  // Everything from the failing element on, plus the slack, must still hold the fill pattern.
  // Without a failure only the slack is checked.
  for (std::size_t i = failed_at; i < target.size(); ++i)
    ASSERT_TRUE(target.untouched(i)) << where << " [" << i << "] was written";
}

template <class S, class D>
void check_against_model() {
  // The seed mixes both type names, so each pair draws its own sequence.
  std::mt19937_64 rng(std::hash<std::string_view>{}(ElementTraits<S>::name) * 31 +
                      std::hash<std::string_view>{}(ElementTraits<D>::name));
  const std::vector<S> values = interesting_values<S, D>(rng);
  using M = Model<S, D>;

  // A map with an out-of-range source, an in-range source, and a duplicate that must lose.
  ScalarMap<S, D> map;
  // The value just outside the shared range: hi + 1 if S reaches above hi, otherwise lo - 1. For
  // int8 -> uint8, hi equals s_max, so the value is -1.
  const S out_of_range_value = M::hi < M::s_max ? static_cast<S>(M::hi + 1) : static_cast<S>(M::lo - 1);
  map.push_back({out_of_range_value, static_cast<D>(7)});
  map.push_back({static_cast<S>(M::hi), static_cast<D>(M::lo)});
  // A second entry for the same out-of-range source. It must lose to the 7 from the first entry.
  map.push_back({out_of_range_value, static_cast<D>(9)});
  // 0 is always in range, so this entry overrides a value the model would store unchanged.
  map.push_back({S{0}, std::numeric_limits<D>::max()});

  // Each check runs under clamp, wrap and an absent mode.
  for (Mode mode : {Mode{OutOfRangeMode::Clamp}, Mode{OutOfRangeMode::Wrap}, Mode{}}) {
    const std::string where =
        std::string(ElementTraits<S>::name) + "->" + std::string(ElementTraits<D>::name) + " " + mode_name(mode);
    check_run<S, D>(values, mode, {}, 3, where + " no map");
    check_run<S, D>(values, mode, map, 3, where + " with map");
    check_run<S, D>({}, mode, {}, 2, where + " empty run");
  }

  // Without a mode: a failing element at every interesting place of a long in-range run
  // (block edges included) stops there, whether or not a map is given.
  std::vector<S> in_range(700);
  for (std::size_t i = 0; i < in_range.size(); ++i) in_range[i] = static_cast<S>(M::lo + static_cast<i128>(i % 97));
  std::vector<S> bad_values;
  for (S v : values)
    if (v < M::lo || v > M::hi) bad_values.push_back(v);
  // Every engine pair is lossy, so the sampled values are expected to contain at least one value
  // outside [lo, hi].
  ASSERT_FALSE(bad_values.empty());
  const std::size_t positions[] = {0, 1, 255, 256, 257, 511, 512, 699};
  for (std::size_t k = 0; k < std::size(positions); ++k) {
    std::vector<S> run = in_range;
    run[positions[k]] = bad_values[k % bad_values.size()];
    // At odd positions a second bad value follows right after, and only the first failure may be
    // reported.
    if (k % 2 == 1 && positions[k] + 1 < run.size()) run[positions[k] + 1] = bad_values[(k + 1) % bad_values.size()];
    const std::string where = std::string(ElementTraits<S>::name) + "->" + std::string(ElementTraits<D>::name) +
                              " failure at " + std::to_string(positions[k]);
    check_run<S, D>(run, Mode{}, {}, 1, where);
    // The map covers only hi, which never fails, so a map that does not match must not change
    // where the run stops.
    const ScalarMap<S, D> unrelated{{static_cast<S>(M::hi), static_cast<D>(1)}};
    check_run<S, D>(run, Mode{}, unrelated, 1, where + " with map");
  }

  // The run is cut to the shorter side: a longer source is read only as far as the target goes.
  check_run<S, D>(std::vector<S>(values.begin(), values.begin() + 5), Mode{OutOfRangeMode::Wrap}, {}, 0, "exact fit");
  {
    const OddBuffer<S> source = source_buffer(values);
    // The target holds three elements while the source holds every value, so only the first three
    // are read and converted.
    OddBuffer<D> target(3);
    CastOptions<S, D> options;
    options.out_of_range = OutOfRangeMode::Clamp;
    const CastResult r = convert_slice_int_to_int<S, D>(SourceRun<S>(source.bytes.data() + 1, values.size()),
                                                        TargetRun<D>(target.data(), 3), options);
    EXPECT_FALSE(r.has_value());
    for (std::size_t i = 0; i < 3; ++i)
      EXPECT_EQ(static_cast<i128>(target.at(i)), std::get<i128>(M::convert(values[i], OutOfRangeMode::Clamp)));
  }
}

// One element of a pair by its type names, as the examples below give them.
struct Outcome {
  bool failed;
  // Zero whenever failed is true; the error text is then in text.
  i128 stored;
  std::string text;
};

template <class S, class D>
Outcome convert_one(i128 x, Mode mode, const std::vector<std::pair<i128, i128>>& map_pairs) {
  CastOptions<S, D> options;
  options.out_of_range = mode;
  for (auto [s, d] : map_pairs) options.scalar_map.push_back({static_cast<S>(s), static_cast<D>(d)});
  const S source = static_cast<S>(x);
  D target{};
  const CastResult r = convert_slice_int_to_int<S, D>(SourceRun<S>(&source, 1), TargetRun<D>(&target, 1), options);
  // On failure only the error text matters; stored is set to 0.
  if (r) return {true, 0, r->fmt()};
  return {false, target, ""};
}

struct PairEntry {
  std::string_view source;
  std::string_view target;
  void (*check)();
  Outcome (*one)(i128, Mode, const std::vector<std::pair<i128, i128>>&);
};

// One table entry per engine pair. It holds the names used for lookup and the instantiations for
// that S and D.
#define PAIR_ENTRY(S, D) \
  PairEntry{ElementTraits<S>::name, ElementTraits<D>::name, &check_against_model<S, D>, &convert_one<S, D>},
const PairEntry kEnginePairs[] = {TESSALINE_PAIRS(II, Engine, PAIR_ENTRY)};
// Pins the number of integer engine pairs, so a change to the pair table shows up here.
static_assert(std::size(kEnginePairs) == 38);

// Linear search by type names. Names that are not an engine pair throw instead of returning an
// entry.
const PairEntry& pair_named(std::string_view source, std::string_view target) {
  for (const auto& p : kEnginePairs)
    if (p.source == source && p.target == target) return p;
  throw std::invalid_argument("not an integer engine pair");
}

class IntToIntPair : public ::testing::TestWithParam<std::size_t> {};

// The parameter is an index into kEnginePairs, and the name generator below turns it into
// "source_to_target".
TEST_P(IntToIntPair, MatchesExactModel) { kEnginePairs[GetParam()].check(); }

INSTANTIATE_TEST_SUITE_P(EnginePairs, IntToIntPair, ::testing::Range<std::size_t>(0, std::size(kEnginePairs)),
                         [](const auto& info) {
                           const auto& p = kEnginePairs[info.param];
                           return std::string(p.source) + "_to_" + std::string(p.target);
                         });

constexpr i128 kU64Max = std::numeric_limits<std::uint64_t>::max();
// Appended to every out-of-range text in the tables below.
const std::string kHint = ". Set out_of_range='clamp' or out_of_range='wrap' to handle this.";

struct Example {
  const char* source;
  const char* target;
  i128 element;
  Mode mode;
  std::vector<std::pair<i128, i128>> map;
  Outcome expected;
};

TEST(IntToIntExamples, StoreOrFailAsDocumented) {
  // absent is a default-constructed optional, meaning no out-of-range setting.
  const Mode clamp = OutOfRangeMode::Clamp, wrap = OutOfRangeMode::Wrap, absent;
  // For example, int32 -129 wraps to int8 as -129 & 255 = 127, and uint64 max wraps to int64 as
  // -1. A matching map entry beats both clamp and the error.
  const Example examples[] = {
      {"int8", "uint8", -1, clamp, {}, {false, 0, ""}},
      {"int8", "uint8", -1, wrap, {}, {false, 255, ""}},
      {"int8", "uint8", -1, absent, {}, {true, 0, "Value -1 out of range [0, 127]" + kHint}},
      {"int8", "uint8", -1, absent, {{-1, 7}}, {false, 7, ""}},
      {"int8", "uint8", -1, clamp, {{-1, 200}}, {false, 200, ""}},
      {"int32", "uint8", 300, clamp, {}, {false, 255, ""}},
      {"int32", "uint8", 300, wrap, {}, {false, 44, ""}},
      {"int32", "uint8", -1, clamp, {}, {false, 0, ""}},
      {"int32", "uint8", -1, wrap, {}, {false, 255, ""}},
      {"int32", "int8", -129, clamp, {}, {false, -128, ""}},
      {"int32", "int8", -129, wrap, {}, {false, 127, ""}},
      {"uint16", "int16", 40000, clamp, {}, {false, 32767, ""}},
      {"uint16", "int16", 40000, wrap, {}, {false, 40000 - 65536, ""}},
      {"uint16", "int16", 40000, absent, {}, {true, 0, "Value 40000 out of range [0, 32767]" + kHint}},
      {"uint64", "int64", kU64Max, clamp, {}, {false, INT64_MAX, ""}},
      {"uint64", "int64", kU64Max, wrap, {}, {false, -1, ""}},
      {"uint64",
       "int64",
       kU64Max,
       absent,
       {},
       {true, 0, "Value 18446744073709551615 out of range [0, 9223372036854775807]" + kHint}},
      {"int64", "uint64", -1, absent, {}, {true, 0, "Value -1 out of range [0, 9223372036854775807]" + kHint}},
      {"uint64", "int8", 200, absent, {}, {true, 0, "Value 200 out of range [0, 127]" + kHint}},
      {"int64",
       "int32",
       9007199254740993,
       absent,
       {},
       {true, 0, "Value 9007199254740993 out of range [-2147483648, 2147483647]" + kHint}},
      {"int16", "uint8", -32768, absent, {}, {true, 0, "Value -32768 out of range [0, 255]" + kHint}},
      {"int64",
       "int8",
       INT64_MIN,
       absent,
       {},
       {true, 0, "Value -9223372036854775808 out of range [-128, 127]" + kHint}},
      {"uint32", "uint16", 65535, absent, {}, {false, 65535, ""}},
  };
  for (const auto& ex : examples) {
    const Outcome got = pair_named(ex.source, ex.target).one(ex.element, ex.mode, ex.map);
    const std::string where =
        std::string(ex.source) + "->" + ex.target + " " + text_of(ex.element) + " " + mode_name(ex.mode);
    EXPECT_EQ(got.failed, ex.expected.failed) << where << ": " << got.text;
    EXPECT_EQ(got.text, ex.expected.text) << where;
    if (!ex.expected.failed) {
      // The values are compared as text, so a mismatch prints readable 128-bit numbers.
      EXPECT_EQ(text_of(got.stored), text_of(ex.expected.stored)) << where;
    }
  }
}

// 64-bit elements beyond 2^53, where binary64 would round: every text names the exact integers.
TEST(IntToIntExamples, TextsAbove2To53AreExact) {
  const i128 p53 = i128{1} << 53, p63 = i128{1} << 63;
  const struct {
    const char* source;
    const char* target;
    i128 element;
    const char* text;
  } rows[] = {
      {"int64", "int32", p53 + 1, "Value 9007199254740993 out of range [-2147483648, 2147483647]"},
      {"int64", "int32", -(p53 + 1), "Value -9007199254740993 out of range [-2147483648, 2147483647]"},
      {"int64", "uint32", p63 - 1, "Value 9223372036854775807 out of range [0, 4294967295]"},
      {"int64", "uint64", -p63, "Value -9223372036854775808 out of range [0, 9223372036854775807]"},
      {"int64", "int8", -p63 + 1, "Value -9223372036854775807 out of range [-128, 127]"},
      {"int64", "uint8", p53 + 3, "Value 9007199254740995 out of range [0, 255]"},
      {"uint64", "int64", p63, "Value 9223372036854775808 out of range [0, 9223372036854775807]"},
      {"uint64", "int64", p63 + 1, "Value 9223372036854775809 out of range [0, 9223372036854775807]"},
      {"uint64", "int64", kU64Max, "Value 18446744073709551615 out of range [0, 9223372036854775807]"},
      {"uint64", "uint32", kU64Max - 1, "Value 18446744073709551614 out of range [0, 4294967295]"},
      {"uint64", "int16", p53 + 1, "Value 9007199254740993 out of range [0, 32767]"},
      {"uint64", "uint8", 12345678901234567891ULL, "Value 12345678901234567891 out of range [0, 255]"},
  };
  for (const auto& row : rows) {
    // No mode and no map, so each element must fail with the exact decimal integer in its text.
    const Outcome got = pair_named(row.source, row.target).one(row.element, std::nullopt, {});
    EXPECT_TRUE(got.failed) << row.source << "->" << row.target << " " << text_of(row.element);
    EXPECT_EQ(got.text, row.text + kHint) << row.source << "->" << row.target;
  }
}

TEST(IntToIntExamples, FailureLeavesTheFailingElementAndTheRestUntouched) {
  const std::int32_t source[] = {5, 300, -7};
  std::uint8_t target[] = {11, 22, 33};
  // Empty options: no mode, so 300 fails for uint8 while 5 has already been stored.
  const CastResult r = convert_slice_int_to_int<i32, u8>(SourceRun<i32>(source, 3), TargetRun<u8>(target, 3), {});
  ASSERT_TRUE(r.has_value());
  EXPECT_EQ(r->fmt(), "Value 300 out of range [0, 255]" + kHint);
  EXPECT_EQ(target[0], 5);
  // The failing element and the one after it keep their old bytes.
  EXPECT_EQ(target[1], 22);
  EXPECT_EQ(target[2], 33);
}

TEST(IntToIntExamples, ConvertsOnlyTheShorterLength) {
  const std::int16_t source[] = {1, -1, 400, 2, 3};
  std::uint8_t target[] = {9, 9, 9, 9};
  CastOptions<i16, u8> options;
  options.out_of_range = OutOfRangeMode::Wrap;
  // The target run is three elements long, so the source elements 2 and 3 are never read.
  const CastResult wrapped =
      convert_slice_int_to_int<i16, u8>(SourceRun<i16>(source, 5), TargetRun<u8>(target, 3), options);
  EXPECT_FALSE(wrapped.has_value());
  EXPECT_EQ(target[0], 1);
  EXPECT_EQ(target[1], 255);
  // Wrapping -1 gives 255 and 400 gives 400 - 256 = 144. target[3] lies past the run and keeps 9.
  EXPECT_EQ(target[2], 144);
  EXPECT_EQ(target[3], 9);
  // A zero-length side converts nothing and succeeds, even with only failing elements.
  const CastResult empty =
      convert_slice_int_to_int<i16, u8>(SourceRun<i16>(source + 2, 1), TargetRun<u8>(target, 0), {});
  EXPECT_FALSE(empty.has_value());
  EXPECT_EQ(target[0], 1);
}

}  // namespace
}  // namespace tessaline
