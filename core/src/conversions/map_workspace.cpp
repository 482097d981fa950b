// The workspace each pair's road asks for, and the roads' names.
#include "tessaline/map_workspace.hpp"

#include <span>

#include "conversions/map_road.hpp"

namespace tessaline {

// Gives each road kind a printable name; a value outside the enumeration leaves the switch and
// gets "?".
const char* map_road_name(MapRoadKind kind) {
  switch (kind) {
    case MapRoadKind::Unmapped: return "unmapped";
    case MapRoadKind::ShortBlocks: return "short blocks";
    case MapRoadKind::ByteTable: return "byte table";
    case MapRoadKind::HalfwordIndex: return "halfword index";
    case MapRoadKind::HalfwordTable: return "halfword table";
    case MapRoadKind::WideIndex: return "wide index";
    case MapRoadKind::WideLargeIndex: return "wide large index";
    case MapRoadKind::ElementRule: return "element rule";
  }
  return "?";
}

template <Element S, Element D>
std::size_t map_workspace_bytes(const CastOptions<S, D>& options, std::size_t n) {
  const std::span<const MapEntry<S, D>> map(options.scalar_map);
  // Chooses the road with the largest size_t as the lent memory, so no limit on room narrows the
  // choice, and returns the workspace that road reports.
  return choose_map_road(map, n, ~std::size_t{0}).workspace;
}

// One instantiation for each pair TESSALINE_PAIRS lists.
#define TESSALINE_INSTANTIATE(S, D) template std::size_t map_workspace_bytes<S, D>(const CastOptions<S, D>&, std::size_t);
TESSALINE_PAIRS(Any, Any, TESSALINE_INSTANTIATE)
#undef TESSALINE_INSTANTIATE

}  // namespace tessaline
