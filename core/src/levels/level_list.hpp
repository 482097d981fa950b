#pragma once
// The instruction levels the engine compiles its loops for, each once, lowest first:
//
//   X(namespace, Level enumerator, TESSALINE_LEVEL name, test of a CpuFeatures record,
//     namespace of the level's F16C loops, ...)
//
// Everything that walks the levels is generated from this list: the Level enum, its count and
// names (levels.hpp, levels.cpp), every table of loops (TESSALINE_LEVEL_TABLE and
// TESSALINE_F16C_TABLE, levels.hpp), and the levels the tests call. Each level's namespace nominates
// the one below it with a using-directive (kernels.hpp), so that a level without a loop of its own
// runs the next lower level's. The F16C column names where the level's float16 loops by F16C are
// (generic: none, its float16 is in software); F16C stays a feature of its own beside the levels.
//
// generic is portable x86-64 (SSE2), avx is AVX without the rest of x86-64-v3, and avx2 is the
// x86-64-v3 level (AVX2, FMA, BMI1/2, LZCNT and the rest; see CpuFeatures::x86_64_v3).
//
// The list hands the arguments after X on to every X: that is how a table macro gives each
// level's entry the loop's name.
#define TESSALINE_LEVEL_LIST(X, ...)                                                                  \
  X(generic, Generic, "generic", [](const CpuFeatures&) { return true; }, generic, __VA_ARGS__)       \
  X(avx, Avx, "avx", [](const CpuFeatures& f) { return f.avx; }, f16c, __VA_ARGS__)                  \
  X(avx2, Avx2, "x86-64-v3", [](const CpuFeatures& f) { return f.x86_64_v3(); }, f16c::v3, __VA_ARGS__)
