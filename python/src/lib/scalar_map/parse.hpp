#pragma once
// scalar_map_entries -> the typed scalar map of one dtype pair. Written once over (S, D): a
// mapping is read through its items list (an exact dict of plain numbers directly, to the same
// result), anything else through the iteration protocol, and each pair's source is converted
// before its target is even looked at. Every reference taken is owned by a PyRef, so each early
// return releases it; an exception that gives way to one of our own messages has already been
// fetched and is dropped, so it is never chained.
#include <optional>
#include <string>
#include <utility>

#include "binding/panic.hpp"
#include "binding/py_error.hpp"
#include "binding/py_ref.hpp"
#include "binding/type_name.hpp"
#include "lib/arrays/dtype_keys.hpp"
#include "lib/scalar_map/extract.hpp"
#include "lib/scalar_map/mapping_type.hpp"
#include "lib/scalar_map/value_errors.hpp"
#include "tessaline/element_types.hpp"
#include "tessaline/scalar_map.hpp"

namespace quintrel {
namespace scalar_map_detail {

inline PyErr replacing(PyErr (*make)(std::string), const char* message) {
  { PyErr dropped = PyErr::fetch(); }
  return make(message);
}

// entry[index] by the entry's own subscript; the index int lives only for the subscript.
inline PyResult<PyRef> subscript(PyObject* entry, long index) {
  PyRef key = PyRef::steal(PyLong_FromLong(index));
  if (!key) return PyErr::fetch();
  PyRef element = PyRef::steal(PyObject_GetItem(entry, key.get()));
  key.reset();
  if (!element) return PyErr::fetch();
  return element;
}

// One value of a pair; a value that does not convert becomes the TypeError of its side, which
// names the side's dtype key.
template <tessaline::Element S>
PyResult<S> convert_source(PyObject* object) {
  PyResult<S> value = extract_from_py<S>(object);
  if (!value.ok()) return source_value_error(object, dtype_key<S>, value.take_error());
  return value;
}

template <tessaline::Element D>
PyResult<D> convert_target(PyObject* object) {
  PyResult<D> value = extract_from_py<D>(object);
  if (!value.ok()) return target_value_error(object, dtype_key<D>, value.take_error());
  return value;
}

// entry[index], converted; the element is released once it has converted.
template <class T>
PyResult<T> fetch_and_convert(PyObject* entry, long index, PyResult<T> (*convert)(PyObject*)) {
  PyResult<PyRef> element = subscript(entry, index);
  if (!element.ok()) return element.take_error();
  return convert(element.value().get());
}

// An item of the items list as a tuple whose stored elements are read directly, as CPython
// reads a tuple subclass. PyPy's C view of a tuple subclass takes its size from an overriding
// __len__ (and tuple() would follow an overriding __iter__), so there the stored elements are
// sliced out by tuple's own __getitem__ into an exact tuple.
inline PyResult<PyRef> stored_elements(PyObject* item) {
#ifdef PYPY_VERSION
  if (!PyTuple_CheckExact(item)) {
    PyRef getitem = PyRef::steal(PyObject_GetAttrString(reinterpret_cast<PyObject*>(&PyTuple_Type), "__getitem__"));
    if (!getitem) return PyErr::fetch();
    PyRef whole = PyRef::steal(PySlice_New(nullptr, nullptr, nullptr));
    if (!whole) return PyErr::fetch();
    PyRef exact = PyRef::steal(PyObject_CallFunctionObjArgs(getitem.get(), item, whole.get(), nullptr));
    if (!exact) return PyErr::fetch();
    if (!PyTuple_CheckExact(exact.get())) panic("a slice of a tuple did not come back as a tuple");
    return exact;
  }
#endif
  return PyRef::borrow(item);
}

// Exact ints and floats: the objects whose conversion, and the text of its error, run no Python
// code (no subclass's methods to call, and a repr that is the interpreter's own).
inline bool is_plain_number(PyObject* object) { return PyLong_CheckExact(object) || PyFloat_CheckExact(object); }

// An exact dict read in place by PyDict_Next, without the tuple per item that its items list
// costs. While every key and value met is a plain number no Python code runs, so the dict cannot
// change under the read, and the entries in the dict's order, or the first value that does not
// convert, are those that its items list gives. The first other object ends the read with
// nothing (std::nullopt), and the dict is then read through its items list from the start, which
// converts the same leading entries to the same values again. An exact dict's length cannot
// fail, so the items road's check of it has nothing to say here. Each key and value is held
// while it is used: an error's own allocation may run the collector, and with it any finalizer.
template <tessaline::Element S, tessaline::Element D>
std::optional<PyResult<tessaline::ScalarMap<S, D>>> read_plain_dict(PyObject* dict) {
  tessaline::ScalarMap<S, D> map;
  map.reserve(static_cast<std::size_t>(PyDict_Size(dict)));
  Py_ssize_t position = 0;
  PyObject* key = nullptr;
  PyObject* value = nullptr;
  while (PyDict_Next(dict, &position, &key, &value) != 0) {
    if (!is_plain_number(key) || !is_plain_number(value)) return std::nullopt;
    PyRef held_key = PyRef::borrow(key);
    PyRef held_value = PyRef::borrow(value);
    PyResult<S> source = convert_source<S>(held_key.get());
    if (!source.ok()) return source.take_error();
    PyResult<D> target = convert_target<D>(held_value.get());
    if (!target.ok()) return target.take_error();
    map.push_back({source.value(), target.value()});
  }
  return PyResult<tessaline::ScalarMap<S, D>>(std::move(map));
}

template <tessaline::Element S, tessaline::Element D>
PyResult<tessaline::ScalarMap<S, D>> parse_mapping_form(PyObject* mapping) {
  if (PyDict_CheckExact(mapping)) {
    std::optional<PyResult<tessaline::ScalarMap<S, D>>> read = read_plain_dict<S, D>(mapping);
    if (read) return std::move(*read);
  }
  // The length is asked for its failure only: the entries are those of the items list,
  // whatever __len__ claims.
  if (PyMapping_Size(mapping) < 0) return replacing(PyErr::type_error, "Failed to get length of scalar_map dict.");
  PyRef items = PyRef::steal(PyMapping_Items(mapping));
  if (!items) return PyErr::fetch();
  if (!PyList_Check(items.get())) panic("the items of a mapping did not come back as a list");

  tessaline::ScalarMap<S, D> map;
  // The list may be shared with the mapping and change while values convert: read its
  // current length each time and hold each item for as long as it is used.
  for (Py_ssize_t i = 0; i < PyList_GET_SIZE(items.get()); ++i) {
    PyRef listed = PyRef::borrow(PyList_GET_ITEM(items.get(), i));
    if (!PyTuple_Check(listed.get())) return conversion_type_error(listed.get(), "PyTuple");
    PyResult<PyRef> stored = stored_elements(listed.get());
    if (!stored.ok()) return stored.take_error();
    PyRef item = stored.take();
    const Py_ssize_t size = PyTuple_GET_SIZE(item.get());
    if (size != 2) {
      return PyErr::value_error("expected tuple of length 2, but got tuple of length " + std::to_string(size));
    }
    // Both stored elements are taken before either converts.
    PyRef key = PyRef::borrow(PyTuple_GET_ITEM(item.get(), 0));
    PyRef value = PyRef::borrow(PyTuple_GET_ITEM(item.get(), 1));
    PyResult<S> source = convert_source<S>(key.get());
    if (!source.ok()) return source.take_error();
    PyResult<D> target = convert_target<D>(value.get());
    if (!target.ok()) return target.take_error();
    map.push_back({source.value(), target.value()});
  }
  return PyResult<tessaline::ScalarMap<S, D>>(std::move(map));
}

template <tessaline::Element S, tessaline::Element D>
PyResult<tessaline::ScalarMap<S, D>> parse_iterable_form(PyObject* iterable) {
  PyRef iterator = PyRef::steal(PyObject_GetIter(iterable));
  if (!iterator) {
    return replacing(PyErr::type_error, "scalar_map_entries must be a dict or an iterable of (source, target) pairs");
  }
  tessaline::ScalarMap<S, D> map;
  for (;;) {
    PyRef entry = PyRef::steal(PyIter_Next(iterator.get()));
    if (!entry) {
      if (PyErr_Occurred() != nullptr) return PyErr::fetch();
      break;
    }
    const Py_ssize_t size = PyObject_Size(entry.get());
    if (size != 2) {
      constexpr const char* message = "Each scalar_map entry must be a (source, target) pair";
      if (size < 0) return replacing(PyErr::value_error, message);
      return PyErr::value_error(message);
    }
    // Element 1 is not even fetched unless element 0 converts.
    PyResult<S> source = fetch_and_convert(entry.get(), 0, convert_source<S>);
    if (!source.ok()) return source.take_error();
    PyResult<D> target = fetch_and_convert(entry.get(), 1, convert_target<D>);
    if (!target.ok()) return target.take_error();
    map.push_back({source.value(), target.value()});
  }
  return PyResult<tessaline::ScalarMap<S, D>>(std::move(map));
}

}  // namespace scalar_map_detail

// `scalar_map_entries` is borrowed, nullptr when the argument was omitted or None: then the
// map is empty and nothing is allocated or called.
template <tessaline::Element S, tessaline::Element D>
PyResult<tessaline::ScalarMap<S, D>> parse_map_entries(PyObject* scalar_map_entries) {
  if (scalar_map_entries == nullptr) return tessaline::ScalarMap<S, D>{};
  if (is_mapping(scalar_map_entries)) return scalar_map_detail::parse_mapping_form<S, D>(scalar_map_entries);
  return scalar_map_detail::parse_iterable_form<S, D>(scalar_map_entries);
}

}  // namespace quintrel
