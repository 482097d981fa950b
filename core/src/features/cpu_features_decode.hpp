#pragma once
// The rule from identification registers to the feature record, apart from the instructions
// that read them, so it can be checked against register values this machine does not have.
#include <cstdint>

#include "tessaline/cpu_features.hpp"

namespace tessaline {

struct CpuidWords {
  std::uint32_t leaf1_ecx = 0;  // CPUID.1:ECX
  std::uint32_t leaf7_ebx = 0;  // CPUID.(7,0):EBX
  std::uint32_t ext1_ecx = 0;   // CPUID.80000001h:ECX
  std::uint64_t xcr0 = 0;       // XCR0, read only when CPUID.1 reports OSXSAVE; 0 otherwise
};

CpuFeatures features_from_cpuid(const CpuidWords& words);

}  // namespace tessaline
