// Run-time detection of the processor features the engine chooses code paths by.
#include "tessaline/cpu_features.hpp"

#include "cpu_features_decode.hpp"

#include <cpuid.h>

#include <atomic>
#include <iterator>
#include <cstdint>

namespace tessaline {
namespace {

// CPUID.1:ECX
constexpr std::uint32_t kLeaf1Sse3 = 1u << 0;
constexpr std::uint32_t kLeaf1Ssse3 = 1u << 9;
constexpr std::uint32_t kLeaf1Fma = 1u << 12;
constexpr std::uint32_t kLeaf1Sse41 = 1u << 19;
constexpr std::uint32_t kLeaf1Sse42 = 1u << 20;
constexpr std::uint32_t kLeaf1Popcnt = 1u << 23;
constexpr std::uint32_t kLeaf1Xsave = 1u << 26;
constexpr std::uint32_t kLeaf1Osxsave = 1u << 27;
constexpr std::uint32_t kLeaf1Avx = 1u << 28;
constexpr std::uint32_t kLeaf1F16c = 1u << 29;
// CPUID.(7,0):EBX
constexpr std::uint32_t kLeaf7Bmi1 = 1u << 3;
constexpr std::uint32_t kLeaf7Avx2 = 1u << 5;
constexpr std::uint32_t kLeaf7Bmi2 = 1u << 8;
// CPUID.80000001h:ECX
constexpr std::uint32_t kExtLzcnt = 1u << 5;
// XCR0: SSE (XMM) and AVX (upper YMM) register state
constexpr std::uint64_t kXcr0SseAvx = (1u << 1) | (1u << 2);

// Inline asm rather than _xgetbv, which would need -mxsave for this unit. Only valid when
// CPUID reports OSXSAVE.
std::uint64_t read_xcr0() {
  std::uint32_t eax = 0;
  std::uint32_t edx = 0;
  __asm__ volatile("xgetbv" : "=a"(eax), "=d"(edx) : "c"(0));
  return (static_cast<std::uint64_t>(edx) << 32) | eax;
}

// The cache: one bit per feature, in the order of the record, plus a bit saying the answer is
// there. Detection is idempotent, so racing first uses store the same word.
constexpr std::uint32_t kDetermined = 1u << 31;
std::atomic<std::uint32_t> g_feature_bits{0};

bool CpuFeatures::*const kFields[] = {
    &CpuFeatures::sse3,   &CpuFeatures::ssse3, &CpuFeatures::sse4_1, &CpuFeatures::sse4_2,
    &CpuFeatures::popcnt, &CpuFeatures::avx,   &CpuFeatures::avx2,   &CpuFeatures::bmi1,
    &CpuFeatures::bmi2,   &CpuFeatures::fma,   &CpuFeatures::lzcnt,  &CpuFeatures::f16c,
};

std::uint32_t encode(const CpuFeatures& f) {
  std::uint32_t bits = kDetermined;
  for (unsigned i = 0; i < std::size(kFields); ++i)
    if (f.*kFields[i]) bits |= 1u << i;
  return bits;
}

CpuFeatures decode(std::uint32_t bits) {
  CpuFeatures f;
  for (unsigned i = 0; i < std::size(kFields); ++i) f.*kFields[i] = (bits >> i) & 1u;
  return f;
}

}  // namespace

CpuFeatures features_from_cpuid(const CpuidWords& words) {
  const std::uint32_t leaf1 = words.leaf1_ecx;
  const std::uint32_t leaf7 = words.leaf7_ebx;
  // Instructions on the YMM state are usable only if the OS saves and restores it.
  const bool os_avx_state =
      (leaf1 & kLeaf1Xsave) != 0 && (leaf1 & kLeaf1Osxsave) != 0 && (words.xcr0 & kXcr0SseAvx) == kXcr0SseAvx;
  CpuFeatures f;
  f.sse3 = (leaf1 & kLeaf1Sse3) != 0;
  f.ssse3 = (leaf1 & kLeaf1Ssse3) != 0;
  f.sse4_1 = (leaf1 & kLeaf1Sse41) != 0;
  f.sse4_2 = (leaf1 & kLeaf1Sse42) != 0;
  f.popcnt = (leaf1 & kLeaf1Popcnt) != 0;
  f.avx = os_avx_state && (leaf1 & kLeaf1Avx) != 0;
  f.avx2 = os_avx_state && (leaf7 & kLeaf7Avx2) != 0;
  f.bmi1 = (leaf7 & kLeaf7Bmi1) != 0;
  f.bmi2 = (leaf7 & kLeaf7Bmi2) != 0;
  f.fma = os_avx_state && (leaf1 & kLeaf1Fma) != 0;
  f.lzcnt = (words.ext1_ecx & kExtLzcnt) != 0;
  f.f16c = os_avx_state && (leaf1 & kLeaf1F16c) != 0;
  return f;
}

CpuFeatures detect_cpu_features() {
  CpuidWords words;
  unsigned eax = 0, ebx = 0, ecx = 0, edx = 0;
  if (__get_cpuid_count(1, 0, &eax, &ebx, &ecx, &edx) == 0) return {};
  words.leaf1_ecx = ecx;
  if (__get_cpuid_count(7, 0, &eax, &ebx, &ecx, &edx) != 0) words.leaf7_ebx = ebx;
  if (__get_cpuid_count(0x80000001u, 0, &eax, &ebx, &ecx, &edx) != 0) words.ext1_ecx = ecx;
  // XGETBV faults unless the OS has set CR4.OSXSAVE, which CPUID mirrors.
  if ((words.leaf1_ecx & kLeaf1Osxsave) != 0) words.xcr0 = read_xcr0();
  return features_from_cpuid(words);
}

CpuFeatures cpu_features() {
  std::uint32_t bits = g_feature_bits.load(std::memory_order_relaxed);
  if ((bits & kDetermined) == 0) {
    bits = encode(detect_cpu_features());
    g_feature_bits.store(bits, std::memory_order_relaxed);
  }
  return decode(bits);
}

}  // namespace tessaline
