#pragma once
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
    // Whatever was pending gives way; PyErr_NoMemory raises the preallocated MemoryError, so
    // it needs no memory of its own.
    PyErr_Clear();
    PyErr_NoMemory();
    return nullptr;
  } catch (...) {
    raise_panic("internal error: unexpected C++ exception");
    return nullptr;
  }
}

}  // namespace quintrel
