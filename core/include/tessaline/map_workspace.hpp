#pragma once
// How much memory a conversion with a long scalar map asks its caller to lend it: a 16-bit
// source's whole function over its 65,536 values, or a wider source's index sized to the map.
// The engine allocates nothing, so a caller that can allocate (the module's drivers) asks before
// the call, allocates that much and hands it over as CastOptions::workspace; a caller that lends
// nothing still gets every result, by the roads that fit on the stack.
#include <cstddef>

#include "tessaline/cast_options.hpp"
#include "tessaline/element_types.hpp"
#include "tessaline/pair_table.hpp"

namespace tessaline {

// The bytes the conversion of a run of n elements under `options` would lay its map's structure
// out in: 0 where its road needs none (no map, a short map, a short run, an 8-bit source). Reads
// only the map and n.
template <Element S, Element D>
std::size_t map_workspace_bytes(const CastOptions<S, D>& options, std::size_t n);

#define TESSALINE_EXTERN_MAP_WORKSPACE(S, D) \
  extern template std::size_t map_workspace_bytes<S, D>(const CastOptions<S, D>&, std::size_t);
TESSALINE_PAIRS(Any, Any, TESSALINE_EXTERN_MAP_WORKSPACE)
#undef TESSALINE_EXTERN_MAP_WORKSPACE

}  // namespace tessaline
