#pragma once
#include <cstdio>
#include <cstdlib>
#include <new>

namespace quintrel {

template <class Body>
PyObject* guarded_call(Body&& body) noexcept {
  try {
    PyResult<PyRef> result = body();
    if (result.ok()) return result.take().release();
    result.take_error().restore();
    return nullptr;
  } catch (const Panic& p) {
    raise_panic(p.message);
    return nullptr;
  } catch (const std::bad_alloc&) {
    std::fputs("_quintrel: out of memory\n", stderr);
    std::abort();
  } catch (...) {
    raise_panic("internal error: unexpected C++ exception");
    return nullptr;
  }
}

}  // namespace quintrel
