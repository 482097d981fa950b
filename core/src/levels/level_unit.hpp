#pragma once
// What every unit of level code includes before it opens its level's namespace and includes the
// loop bodies there (rounding.hpp, *_loops.hpp). Only headers with include guards, so nothing of
// them is compiled into a level's namespace; inside it the loops call only builtins, intrinsics
// and functions of that namespace.
//
// The bodies compiled into a level's namespace (rules/rounding.hpp, rules/step_from_nearest.hpp,
// level_prelude.hpp, map_blend.hpp, the level's ops.hpp, the *_loops.hpp) each include what they
// use, inside that namespace too. Their guards are macros of the unit, not #pragma once: a unit
// compiles one level's namespace, so within it a body is compiled once, wherever it is first
// included, and every other unit compiles its own copy. What a level sets apart reaches the bodies
// from levels/<level>/traits.hpp, which the unit includes before it opens its namespace: the
// level's constants and its LevelTraits, whose members say which pairs take loops of the level's
// own (written out with intrinsics in its unit) instead of the bodies' general ones.
//
// Where a level's units are. A family's level code that is the same source at several levels is
// one file of per_level/, written in the namespace tessaline::TESSALINE_LEVEL_NS, and listed in
// core/CMakeLists.txt as `tessaline_level_unit(<file> LEVELS <level>...)`: for each level named,
// the build generates a unit that defines TESSALINE_LEVEL_NS as the level's name and
// TESSALINE_LEVEL_TRAITS as "levels/<level>/traits.hpp" (the constants that differ between the
// levels, which a file of per_level/ that needs them includes), then includes the file, and
// compiles it with the level's flags (TESSALINE_LEVEL_FLAGS_<level>). So a family reaches one
// more level by one word in that list. Only level code whose body differs per level is a unit of
// the level's own directory (generic/, avx/, avx2/, f16c/; the generic level's float16 loops are
// in float16/, beside the software bodies they run), compiled with the same flags.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <limits>
#include <type_traits>

#if defined(__AVX__)
#include <immintrin.h>
#endif

#include "rules/target_range.hpp"
#include "rules/block_map.hpp"
#include "levels/kernels.hpp"
#include "levels/levels.hpp"
#include "tessaline/element_types.hpp"
#include "tessaline/modes.hpp"
#include "tessaline/pair_table.hpp"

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
