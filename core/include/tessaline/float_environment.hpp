#pragma once
// The SSE floating-point state the engine's results are defined under: round to nearest, no
// denormals-are-zero, no flush-to-zero, every exception masked. A caller may have changed any of
// these (a library built with fast-math options sets DAZ and FTZ when it is loaded; numerical
// code may set the rounding direction), and then a plain conversion instruction or an addition
// gives other bits. A DefaultFloatEnvironment held around a conversion puts the default state in
// place and gives the caller's control bits back on every way out; the sticky exception flags
// are left as the conversion raised them.
//
// The x87 unit needs nothing here: no conversion computes in it.
#include <xmmintrin.h>

namespace tessaline {

class DefaultFloatEnvironment {
 public:
  // Exception masks set, rounding to nearest, DAZ and FTZ clear.
  static constexpr unsigned kDefaultControl = 0x1f80u;
  static constexpr unsigned kFlags = 0x3fu;  // the sticky exception flags

  DefaultFloatEnvironment() : saved_(_mm_getcsr()) {
    // Writing MXCSR costs far more than reading it, so the common default state is left alone.
    if ((saved_ & ~kFlags) != kDefaultControl) _mm_setcsr(kDefaultControl | (saved_ & kFlags));
  }
  ~DefaultFloatEnvironment() {
    if ((saved_ & ~kFlags) != kDefaultControl) _mm_setcsr((saved_ & ~kFlags) | (_mm_getcsr() & kFlags));
  }
  DefaultFloatEnvironment(const DefaultFloatEnvironment&) = delete;
  DefaultFloatEnvironment& operator=(const DefaultFloatEnvironment&) = delete;

 private:
  unsigned saved_;
};

}  // namespace tessaline
