#pragma once
// Step 5a of both drivers: the memory the engine asks for the call's scalar map (a 16-bit source's
// whole function, a wider source's index sized to the map), allocated here because the engine
// allocates nothing, and owned until the driver returns. Nothing is asked of a call without a
// long map, and a failed allocation is a MemoryError before anything is written.
#include <cstddef>
#include <cstdlib>
#include <memory>
#include <string>

#include "binding/py_error.hpp"
#include "tessaline/cast_options.hpp"
#include "tessaline/map_workspace.hpp"

namespace quintrel {

class MapWorkspace {
 public:
  // Lends `options` what its conversion of n elements asks for.
  template <tessaline::Element S, tessaline::Element D>
  static PyResult<MapWorkspace> lend(tessaline::CastOptions<S, D>& options, std::size_t n) {
    MapWorkspace workspace;
    const std::size_t bytes = tessaline::map_workspace_bytes<S, D>(options, n);
    if (bytes == 0) return workspace;
    workspace.memory_.reset(static_cast<std::byte*>(std::malloc(bytes)));
    if (!workspace.memory_) {
      return PyErr::lazy(PyExc_MemoryError,
                         "cannot allocate " + std::to_string(bytes) + " bytes for the scalar map's lookup table");
    }
    options.workspace = {workspace.memory_.get(), bytes};
    return workspace;
  }

 private:
  struct Free {
    void operator()(std::byte* p) const { std::free(p); }
  };
  std::unique_ptr<std::byte, Free> memory_;
};

}  // namespace quintrel
