// The step from the nearest value, the rule every floating target's directed modes and
// nearest-away take, on a table of nearest values and where the exact value lies, against
// std::nextafter: the result is the nearest value r itself or r's neighbour on the exact value's
// side, at the edges too (the zeros, the smallest subnormals, the largest finite values, the
// infinities). Both scalar spellings: the element rule's and the one of the loops the vectoriser
// takes.
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <limits>
#include <string>

#include "rules/directed_rounding.hpp"

namespace tessaline {
namespace {

// Where the exact value c lies against its nearest value r.
enum class Side { Exact, Below, Above, BelowTie, AboveTie };

template <class T>
struct StepCase {
  T r;
  Side side;
};

// The result under mode as the definitions of the modes give it, with std::nextafter for the
// neighbours: c lies strictly between r and its neighbour on c's side.
template <class T>
T expected(RoundingMode::Value mode, T r, Side side) {
  constexpr T inf = std::numeric_limits<T>::infinity();
  if (side == Side::Exact) return r;
  const bool above = side == Side::Above || side == Side::AboveTie;
  const bool tie = side == Side::BelowTie || side == Side::AboveTie;
  const T neighbour = std::nextafter(r, above ? inf : -inf);  // the neighbour on c's side
  // c lies farther from zero than r: above a non-negative r, below a non-positive one.
  const bool outward = above != std::signbit(r);
  switch (mode) {
    case RoundingMode::TowardsPositive:
      return above ? neighbour : r;
    case RoundingMode::TowardsNegative:
      return above ? r : neighbour;
    case RoundingMode::TowardsZero:
      return outward ? r : neighbour;
    case RoundingMode::NearestAway:
      return tie && outward ? neighbour : r;
    default:
      return r;
  }
}

template <RoundingMode::Value Mode, class T>
void check_table(const StepCase<T>* cases, std::size_t count) {
  for (std::size_t i = 0; i < count; ++i) {
    const auto [r, side] = cases[i];
    const bool above = side == Side::Above || side == Side::AboveTie;
    const bool tie = side == Side::BelowTie || side == Side::AboveTie;
    // The midpoint test is asked about r's neighbour of larger magnitude, and only that one.
    const T larger = std::nextafter(r, std::copysign(std::numeric_limits<T>::infinity(), r));
    bool asked_other = false;
    const T got = step_from_nearest<Mode>(r, side != Side::Exact, above, [&](T h) {
      asked_other |= std::bit_cast<std::uint64_t>(static_cast<double>(h)) !=
                     std::bit_cast<std::uint64_t>(static_cast<double>(larger));
      return tie;
    });
    const T want = expected<T>(Mode, r, side);
    EXPECT_EQ(std::bit_cast<typename FloatBits<T>::Bits>(got), std::bit_cast<typename FloatBits<T>::Bits>(want))
        << "mode " << static_cast<int>(Mode) << " case " << i << ": r " << r << " gives " << got << ", want "
        << want;
    if (std::isfinite(r)) {
      EXPECT_FALSE(asked_other) << "mode " << static_cast<int>(Mode) << " case " << i;
    }
    using Bits = typename FloatBits<T>::Bits;
    const Bits lanes = step_lanes<Mode>(std::bit_cast<Bits>(r), side != Side::Exact, above, tie);
    EXPECT_EQ(lanes, std::bit_cast<Bits>(want)) << "lanes, mode " << static_cast<int>(Mode) << " case " << i;
  }
}

template <class T>
void check_every_mode() {
  using L = std::numeric_limits<T>;
  const T tiny = L::denorm_min(), max = L::max(), inf = L::infinity();
  const StepCase<T> cases[] = {
      {T(0), Side::Above},         {T(0), Side::Exact},         {-T(0), Side::Below},
      {tiny, Side::Below},         {tiny, Side::Above},         {-tiny, Side::Above},
      {-tiny, Side::Below},        {L::min(), Side::Below},     {max, Side::Above},
      {max, Side::Below},          {-max, Side::Below},         {-max, Side::Above},
      {inf, Side::Below},          {-inf, Side::Above},         {T(1), Side::Below},
      {T(1), Side::Above},         {-T(1), Side::Below},        {-T(1), Side::Above},
      {T(1.5), Side::AboveTie},    {T(1.5), Side::BelowTie},    {-T(1.5), Side::BelowTie},
      {-T(1.5), Side::AboveTie},   {T(3), Side::Exact},         {-T(3), Side::Exact},
      {L::min(), Side::AboveTie},  {-tiny, Side::BelowTie},     {T(0), Side::AboveTie},
  };
  const std::size_t count = std::size(cases);
  check_table<RoundingMode::NearestEven>(cases, count);
  check_table<RoundingMode::TowardsZero>(cases, count);
  check_table<RoundingMode::TowardsPositive>(cases, count);
  check_table<RoundingMode::TowardsNegative>(cases, count);
  check_table<RoundingMode::NearestAway>(cases, count);
}

TEST(StepFromNearest, Float32EveryModeAtTheEdges) { check_every_mode<f32>(); }
TEST(StepFromNearest, Float64EveryModeAtTheEdges) { check_every_mode<f64>(); }

}  // namespace
}  // namespace tessaline
