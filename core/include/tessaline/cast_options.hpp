#pragma once
#include <cstddef>
#include <optional>
#include <span>

#include "tessaline/modes.hpp"
#include "tessaline/scalar_map.hpp"

namespace tessaline {

// What one conversion call borrows. Each kind reads only its own fields: integer->integer
// reads scalar_map and out_of_range, integer->float scalar_map and rounding, the float
// sources all three.
template <class S, class D>
struct CastOptions {
  ScalarMap<S, D> scalar_map;
  RoundingMode rounding = RoundingMode::NearestEven;
  std::optional<OutOfRangeMode> out_of_range;  // absent: out-of-range values are errors
  // Memory the caller lends the conversion for a long scalar map's structure, of the size
  // map_workspace_bytes asks for (map_workspace.hpp), at any address; the engine itself allocates
  // nothing. Without it, or with less, such a map takes a road that needs none.
  std::span<std::byte> workspace{};
};

}  // namespace tessaline
