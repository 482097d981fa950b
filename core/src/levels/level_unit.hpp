#pragma once
// What every unit of level code includes before it opens its level's namespace and includes the
// loop bodies there (*_loops.hpp and the like). Only headers with include guards, so nothing of
// them is compiled into a level's namespace; inside it the loops call only builtins, intrinsics
// and functions of that namespace.
//
// A unit names its level by three macros, defined before it includes this header:
//   TESSALINE_LEVEL_NS      the level's namespace (inside tessaline::);
//   TESSALINE_LEVEL_TRAITS  its traits.hpp, included here, outside the namespace: the level's
//                           constants and its LevelTraits, whose members say which pairs take
//                           loops of the level's own (written out with intrinsics in its units)
//                           instead of the bodies' general ones;
//   TESSALINE_LEVEL_OPS     its ops.hpp, the vocabulary the bodies are written in (the guard on
//                           every way out of vector code, and at the vector levels the register
//                           operations the loops share), which the bodies include inside the
//                           namespace. A level's ops may build on a lower level's by including it.
// So a body never asks which instructions the unit's flags allow, and never names a level's file:
// what differs between two levels reaches it through those two headers alone.
//
// The bodies compiled into a level's namespace (rules/rounding.hpp, rules/step_from_nearest.hpp,
// level_prelude.hpp, map_blend.hpp, the level's ops.hpp, the *_loops.hpp) each include what they
// use, inside that namespace too. Their guards are macros of the unit, not #pragma once: a unit
// compiles one level's namespace, so within it a body is compiled once, wherever it is first
// included, and every other unit compiles its own copy. A body that calls a function of the
// level's own (a hook its LevelTraits turns on, such as register_blocks) declares it itself, in the
// unnamed namespace, and the level's unit defines it there; so no body needs another included
// before it.
//
// One way to compile a shared body at a level: `tessaline_level_unit(<unit> BODIES <body>...
// INSTANCES <macro> LEVELS <level>...)` in core/CMakeLists.txt generates, for each level named, a
// unit that defines the three macros, includes this header, opens the level's namespace, includes
// the bodies and expands the instantiation list the bodies define, and compiles it with the
// level's flags (TESSALINE_LEVEL_FLAGS_<level>). So a body reaches one more level by one word in
// that list. Only level code whose body differs per level is a unit of the level's own directory
// (generic/, avx/, avx2/, f16c/; the generic level's float16 loops are in float16/, beside the
// software bodies they run), compiled with the same flags; it defines the macros itself.
#if !defined(TESSALINE_LEVEL_TRAITS) || !defined(TESSALINE_LEVEL_OPS)
#error "a level unit names its traits and ops (TESSALINE_LEVEL_TRAITS, TESSALINE_LEVEL_OPS) first"
#endif

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <limits>
#include <type_traits>

// Every instruction set's intrinsics are declared whatever the flags (GCC and Clang alike); the
// unit's flags decide which of them its code may use.
#include <immintrin.h>

#include "rules/target_range.hpp"
#include "rules/block_map.hpp"
#include "levels/kernels.hpp"
#include "levels/levels.hpp"
#include "tessaline/element_types.hpp"
#include "tessaline/modes.hpp"
#include "tessaline/pair_table.hpp"
#include TESSALINE_LEVEL_TRAITS

namespace tessaline {

// Elements are reached through types of alignment 1, so a run at any byte address is read and
// written by plain (unaligned) loads and stores. The loops' pointers are not restrict: callers may
// hand the very same memory as source and target, and the vectoriser's run-time overlap test
// costs one compare per run.
//
// The attributes sit on a member alias: Clang drops them from an alias template without a word
// (alignof stayed 4 for int), and its undefined-behaviour checks then failed every unaligned run.
template <class T>
struct UnalignedOf {
  using type [[gnu::aligned(1), gnu::may_alias]] = T;
};
template <class T>
using Unaligned = typename UnalignedOf<T>::type;
static_assert(alignof(Unaligned<std::uint64_t>) == 1 && alignof(Unaligned<double>) == 1,
              "this compiler ignores the alignment of the element types");

}  // namespace tessaline
