// The module object and its two functions: what the interpreter sees of _quintrel.
#include <array>
#include <optional>
#include <string_view>

#include "binding/args.hpp"
#include "binding/panic.hpp"
#include "binding/py_ref.hpp"
#include "binding/type_name.hpp"
#include "lib/entry.hpp"

namespace quintrel {
namespace {

// Each name here and in the keyword list below fills one slot in this order, so for cast_array
// slot 0 is arr, 1 target_dtype, 2 rounding_mode, 3 out_of_range_mode and 4 scalar_map_entries.
constexpr std::array<std::string_view, 1> cast_array_positional = {"arr"};
constexpr std::array<std::string_view, 4> cast_array_keywords = {"target_dtype", "rounding_mode", "out_of_range_mode",
                                                                 "scalar_map_entries"};
// The 2 equals the count of leading keywords that the docstring lists without a default
// (target_dtype, rounding_mode); cast_array_into's 1 matches its lone rounding_mode.
constexpr Signature cast_array_signature{"cast_array", cast_array_positional, cast_array_keywords, 2};

// With out as the second positional, rounding_mode again lands in slot 2 and scalar_map_entries in
// slot 4, which lets both callers share extract_modes(slots + 2) and optional_object(slots[4]).
constexpr std::array<std::string_view, 2> cast_array_into_positional = {"arr", "out"};
constexpr std::array<std::string_view, 3> cast_array_into_keywords = {"rounding_mode", "out_of_range_mode",
                                                                      "scalar_map_entries"};
constexpr Signature cast_array_into_signature{"cast_array_into", cast_array_into_positional, cast_array_into_keywords,
                                              1};

// The first lines are the text signature the interpreter derives each function's signature from.
constexpr const char cast_array_doc[] =
    "cast_array(arr, *, target_dtype, rounding_mode, out_of_range_mode=None, scalar_map_entries=None)\n"
    "--\n"
    "\n"
    "Cast a numpy array to a new dtype, allocating a new output array.\n"
    "\n"
    "# Arguments\n"
    "\n"
    "* `arr` - Input numpy array\n"
    "* `target_dtype` - Target dtype string (e.g. \"uint8\", \"float32\")\n"
    "* `rounding_mode` - Rounding mode string (e.g. \"nearest-even\")\n"
    "* `out_of_range_mode` - Optional out-of-range handling (\"clamp\" or \"wrap\")\n"
    "* `scalar_map_entries` - Optional list of [source, target] pairs\n"
    "\n"
    "# Returns\n"
    "\n"
    "A new numpy array with the target dtype.\n"
    "\n"
    "# Errors\n"
    "\n"
    "Returns `PyValueError` for invalid rounding/out-of-range modes or\n"
    "conversion errors. Returns `PyTypeError` for unsupported dtypes.";

constexpr const char cast_array_into_doc[] =
    "cast_array_into(arr, out, *, rounding_mode, out_of_range_mode=None, scalar_map_entries=None)\n"
    "--\n"
    "\n"
    "Cast a numpy array into a pre-allocated output array.\n"
    "\n"
    "# Arguments\n"
    "\n"
    "* `arr` - Input numpy array\n"
    "* `out` - Pre-allocated output numpy array (must match input shape)\n"
    "* `rounding_mode` - Rounding mode string (e.g. \"nearest-even\")\n"
    "* `out_of_range_mode` - Optional out-of-range handling (\"clamp\" or \"wrap\")\n"
    "* `scalar_map_entries` - Optional list of [source, target] pairs\n"
    "\n"
    "# Returns\n"
    "\n"
    "None on success.\n"
    "\n"
    "# Errors\n"
    "\n"
    "Returns `PyValueError` for shape mismatch, invalid modes, or conversion\n"
    "errors. Returns `PyTypeError` for unsupported dtypes.";

// Converts the modes (rounding_mode, out_of_range_mode) found in `slots` from `first`.
PyResult<CallModes> extract_modes(PyObject* const* slots) {
  // Indices are relative to the pointer passed in, so slots[0] is the caller's slot 2; a bad
  // rounding mode is returned before the out-of-range mode is looked at.
  PyResult<RoundingMode> rounding = extract_rounding_mode(slots[0], "rounding_mode");
  if (!rounding.ok()) return rounding.take_error();
  PyResult<std::optional<OutOfRangeMode>> range = extract_out_of_range_mode(slots[1], "out_of_range_mode");
  if (!range.ok()) return range.take_error();
  return CallModes{rounding.value(), range.value()};
}

// None becomes nullptr, which parse_map_entries reads as no map: nothing is parsed or called and
// the map stays empty.
PyObject* optional_object(PyObject* object) { return object == Py_None ? nullptr : object; }

PyResult<PyRef> call_cast_array(PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
  // One slot per name in the signature: 1 positional + 4 keywords here, 2 + 3 for cast_array_into.
  PyObject* slots[5];
  if (PyStatus matched = match_arguments(cast_array_signature, args, nargs, kwnames, slots); !matched.ok())
    return matched.take_error();
  // Checks run in slot order and stop at the first failure, so with several bad arguments only the
  // earliest one's error is raised.
  if (PyStatus array = check_array_argument(slots[0], "arr"); !array.ok()) return array.take_error();
  PyResult<std::string_view> target_dtype = extract_text_argument(slots[1], "target_dtype");
  if (!target_dtype.ok()) return target_dtype.take_error();
  PyResult<CallModes> modes = extract_modes(slots + 2);
  if (!modes.ok()) return modes.take_error();
  return cast_array(slots[0], target_dtype.value(), modes.value(), optional_object(slots[4]));
}

PyResult<PyRef> call_cast_array_into(PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
  PyObject* slots[5];
  if (PyStatus matched = match_arguments(cast_array_into_signature, args, nargs, kwnames, slots); !matched.ok())
    return matched.take_error();
  if (PyStatus array = check_array_argument(slots[0], "arr"); !array.ok()) return array.take_error();
  if (PyStatus out = check_array_argument(slots[1], "out"); !out.ok()) return out.take_error();
  PyResult<CallModes> modes = extract_modes(slots + 2);
  if (!modes.ok()) return modes.take_error();
  return cast_array_into(slots[0], slots[1], modes.value(), optional_object(slots[4]));
}

// The first parameter, the module that PyCMethod_New binds as self, is not used; guarded_call
// turns the PyResult into the PyObject* the interpreter receives.
extern "C" PyObject* cast_array_function(PyObject*, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
  return guarded_call([&] { return call_cast_array(args, nargs, kwnames); });
}

extern "C" PyObject* cast_array_into_function(PyObject*, PyObject* const* args, Py_ssize_t nargs,
                                              PyObject* kwnames) {
  return guarded_call([&] { return call_cast_array_into(args, nargs, kwnames); });
}

// Casting through void (*)() avoids a direct cast between unrelated function types; the real
// signature must still match the METH_FASTCALL | METH_KEYWORDS flags in function_defs, or calling
// through it is undefined.
template <class Function>
PyCFunction as_cfunction(Function function) {
  // The interpreter calls it back with the fast-call signature that the flags announce.
  return reinterpret_cast<PyCFunction>(reinterpret_cast<void (*)()>(function));
}

// No null sentinel entry is needed: initialise walks this table with a range-for, and it is never
// handed to module_def.
PyMethodDef function_defs[] = {
    {"cast_array", as_cfunction(&cast_array_function), METH_FASTCALL | METH_KEYWORDS, cast_array_doc},
    {"cast_array_into", as_cfunction(&cast_array_into_function), METH_FASTCALL | METH_KEYWORDS, cast_array_into_doc},
};

PyModuleDef module_def = {
    PyModuleDef_HEAD_INIT,
    "_quintrel",
    "",       // empty docstring
    0,        // no per-module state
    nullptr,  // the functions are added by the initialiser
    nullptr, nullptr, nullptr, nullptr,
};

// Adds the function to `__all__` (creating it first if needed) and sets it as an attribute.
PyStatus add_function(PyObject* module, PyObject* module_name, PyMethodDef* def) {
  // The module becomes each function's self and module_name its __module__; __name__ is then read
  // back from the function object, which takes it from def.
  PyRef function = PyRef::steal(PyCMethod_New(def, module, module_name, nullptr));
  if (!function) return PyErr::fetch();
  PyRef name = PyRef::steal(PyObject_GetAttrString(function.get(), "__name__"));
  if (!name) return PyErr::fetch();
  if (!PyUnicode_Check(name.get())) return conversion_type_error(name.get(), "PyString");

  PyRef all = PyRef::steal(PyObject_GetAttrString(module, "__all__"));
  // Only a missing __all__ (AttributeError) is repaired, by setting a new empty list on the
  // module; any other lookup error is returned.
  if (!all) {
    if (!PyErr_ExceptionMatches(PyExc_AttributeError)) return PyErr::fetch();
    PyErr_Clear();
    all = PyRef::steal(PyList_New(0));
    if (!all) return PyErr::fetch();
    if (PyObject_SetAttrString(module, "__all__", all.get()) < 0) return PyErr::fetch();
  }
  // A non-list __all__ or a failed append is treated as an internal fault and panics instead of
  // returning a Python error.
  if (!PyList_Check(all.get()) || PyList_Append(all.get(), name.get()) < 0) {
    PyErr_Clear();
    panic("could not append a function name to the module's __all__");
  }
  // The function is set as a module attribute under the same name that was appended to __all__.
  if (PyObject_SetAttr(module, name.get(), function.get()) < 0) return PyErr::fetch();
  return ok_status();
}

// Created once, at the first successful initialisation, and kept for the process.
PyObject* cached_module = nullptr;

PyResult<PyRef> initialise() {
  // A repeated initialisation in the same process gets the same module object with a new
  // reference, and the functions are not added twice.
  if (cached_module != nullptr) return PyRef::borrow(cached_module);
  PyRef module = PyRef::steal(PyModule_Create2(&module_def, 1013));
  if (!module) return PyErr::fetch();
  // Some interpreters leave __doc__ unset for an empty docstring and show the module type's.
  PyRef empty_doc = PyRef::steal(PyUnicode_FromStringAndSize("", 0));
  if (!empty_doc || PyObject_SetAttrString(module.get(), "__doc__", empty_doc.get()) < 0) return PyErr::fetch();
  PyRef module_name = PyRef::steal(PyObject_GetAttrString(module.get(), "__name__"));
  if (!module_name) return PyErr::fetch();
  for (PyMethodDef& def : function_defs)
    if (PyStatus added = add_function(module.get(), module_name.get(), &def); !added.ok()) return added.take_error();
  // The cache keeps its own reference and is set only after every function was added, so a failed
  // initialisation leaves it null and the next attempt starts over.
  cached_module = PyRef::borrow(module.get()).release();
  return module;
}

}  // namespace
}  // namespace quintrel

// The interpreter finds this function by its name, PyInit_ followed by the module name _quintrel.
PyMODINIT_FUNC PyInit__quintrel() { return quintrel::guarded_call(quintrel::initialise); }
