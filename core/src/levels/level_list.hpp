#pragma once
// The instruction levels the engine compiles its loops for, each once, lowest first:
//
//   X(namespace, Level enumerator, TESSALINE_LEVEL name, features the level needs,
//     namespace of the level's F16C loops, compiler flags of its units, ...)
//
// Every fact about a level is taken from this list, here or by the build and the tests that read
// it: the Level enum, its count and names (levels.hpp, levels.cpp), every table of loops
// (TESSALINE_LEVEL_TABLE and TESSALINE_F16C_TABLE, levels.hpp), the levels CMake compiles and
// checks and runs the engine tests again at (core/cmake/level_list.cmake reads this file), and
// the levels, features and block sizes the module's tests expect (python/tests/level_support.py
// reads it too). So each row keeps to a shape that both readers take, and a test of each holds
// them to the engine: the features are `true` or `f.<CpuFeatures field>` joined by &&, the flags
// one string literal, and no column holds a comma or a parenthesis.
//
// Each level's namespace nominates the one below it with a using-directive (kernels.hpp), so that
// a level without a loop of its own runs the next lower level's. The F16C column names where the
// level's float16 loops by F16C are (generic: none, its float16 is in software); F16C stays a
// feature of its own beside the levels, and those units take the level's flags and -mf16c.
//
// generic is portable x86-64 (SSE2), avx is AVX without the rest of x86-64-v3, and avx2 is the
// x86-64-v3 level: exactly its eleven features, not -march=x86-64-v3, which also allows MOVBE,
// F16C and XSAVE. Its names differ on purpose: "x86-64-v3" is what users set in TESSALINE_LEVEL
// and read in the engine's messages (the README documents it), and a C++ name cannot spell it,
// so in code the level is named after the instruction set that sets it apart, avx2 (the Level
// enumerator is that name capitalised).
//
// The list hands the arguments after X on to every X: that is how a table macro gives each
// level's entry the loop's name.
#define TESSALINE_LEVEL_LIST(X, ...)                                                                 \
  X(generic, Generic, "generic", true, generic, "", __VA_ARGS__)                                     \
  X(avx, Avx, "avx", f.avx, f16c, "-mavx", __VA_ARGS__)                                              \
  X(avx2, Avx2, "x86-64-v3",                                                                         \
    f.sse3 && f.ssse3 && f.sse4_1 && f.sse4_2 && f.popcnt && f.avx && f.avx2 && f.bmi1 && f.bmi2 &&  \
        f.fma && f.lzcnt,                                                                            \
    f16c::v3, "-msse3 -mssse3 -msse4.1 -msse4.2 -mpopcnt -mavx -mavx2 -mbmi -mbmi2 -mfma -mlzcnt",  \
    __VA_ARGS__)
