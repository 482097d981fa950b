#pragma once
// A str made and interned once, on first use, and kept for the process: an attribute looked up
// by it needs no new name built and hashed on every call.
#include "binding/python.hpp"

namespace quintrel {

class InternedName {
 public:
  explicit constexpr InternedName(const char* text) : text_(text) {}
  InternedName(const InternedName&) = delete;
  InternedName& operator=(const InternedName&) = delete;

  // Borrowed. Only an exhausted memory keeps it from being made: std::bad_alloc then.
  PyObject* get() const;

 private:
  const char* text_;
  mutable PyObject* object_ = nullptr;  // written once, under the interpreter lock
};

}  // namespace quintrel
