/*
 * Interns the text lazily on the first get(), then reuses that one object.
 */
#include "binding/interned.hpp"

#include <new>

namespace quintrel {

PyObject* InternedName::get() const {
  if (object_ == nullptr) {
    object_ = PyUnicode_InternFromString(text_);
    if (object_ == nullptr) {
      // Cleared so that no exception stays pending behind the bad_alloc.
      PyErr_Clear();
      throw std::bad_alloc();
    }
  }
  return object_;
}

}  // namespace quintrel
