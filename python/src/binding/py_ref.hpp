#pragma once
// A move-only owner of one counted reference: whatever path leaves a scope, the reference is
// released exactly once, so no error path needs a hand-written decrement.
#include <utility>

#include "binding/python.hpp"

namespace quintrel {

class PyRef {
 public:
  PyRef() = default;
  // Take over a new reference (nullptr allowed: an empty owner).
  static PyRef steal(PyObject* object) { return PyRef(object); }
  // Add a reference of our own to a borrowed object.
  static PyRef borrow(PyObject* object) {
    Py_XINCREF(object);
    return PyRef(object);
  }

  PyRef(PyRef&& other) noexcept : object_(std::exchange(other.object_, nullptr)) {}
  PyRef& operator=(PyRef&& other) noexcept {
    if (this != &other) {
      reset();
      object_ = std::exchange(other.object_, nullptr);
    }
    return *this;
  }
  PyRef(const PyRef&) = delete;
  PyRef& operator=(const PyRef&) = delete;
  ~PyRef() { reset(); }

  PyObject* get() const { return object_; }
  explicit operator bool() const { return object_ != nullptr; }
  // Hand the reference to the caller (for returning to the interpreter).
  [[nodiscard]] PyObject* release() { return std::exchange(object_, nullptr); }
  void reset() {
    PyObject* old = std::exchange(object_, nullptr);
    Py_XDECREF(old);
  }

 private:
  explicit PyRef(PyObject* object) : object_(object) {}
  PyObject* object_ = nullptr;
};

}  // namespace quintrel
