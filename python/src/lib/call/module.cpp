// The module object and its two functions: what the interpreter sees of _quintrel.
#include "binding/panic.hpp"
#include "binding/py_ref.hpp"
#include "binding/type_name.hpp"
#include "lib/call/arguments.hpp"
#include "lib/call/entry.hpp"

namespace quintrel {
namespace {

// The first lines are the text signature the interpreter derives each function's signature from.
// The lines both docstrings share: the modes and the map, and the heading after them.
#define QUINTREL_DOC_COMMON_ARGUMENTS                                                \
  "* `rounding_mode` - Rounding mode string (e.g. \"nearest-even\")\n"               \
  "* `out_of_range_mode` - Optional out-of-range handling (\"clamp\" or \"wrap\")\n" \
  "* `scalar_map_entries` - Optional list of [source, target] pairs\n"               \
  "\n"                                                                               \
  "# Returns\n"                                                                      \
  "\n"

constexpr const char cast_array_doc[] =
    "cast_array(arr, *, target_dtype, rounding_mode, out_of_range_mode=None, scalar_map_entries=None)\n"
    "--\n"
    "\n"
    "Cast a numpy array to a new dtype, allocating a new output array.\n"
    "\n"
    "# Arguments\n"
    "\n"
    "* `arr` - Input numpy array\n"
    "* `target_dtype` - Target dtype string (e.g. \"uint8\", \"float32\")\n" QUINTREL_DOC_COMMON_ARGUMENTS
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
    "* `out` - Pre-allocated output numpy array (must match input shape)\n" QUINTREL_DOC_COMMON_ARGUMENTS
    "None on success.\n"
    "\n"
    "# Errors\n"
    "\n"
    "Returns `PyValueError` for shape mismatch, invalid modes, or conversion\n"
    "errors. Returns `PyTypeError` for unsupported dtypes.";

#undef QUINTREL_DOC_COMMON_ARGUMENTS

extern "C" PyObject* cast_array_function(PyObject*, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
  return guarded_call([&]() -> PyResult<PyRef> {
    PyResult<CastArrayArguments> call = cast_array_arguments(args, nargs, kwnames);
    if (!call.ok()) return call.take_error();
    return cast_array(call.value());
  });
}

extern "C" PyObject* cast_array_into_function(PyObject*, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
  return guarded_call([&]() -> PyResult<PyRef> {
    PyResult<CastArrayIntoArguments> call = cast_array_into_arguments(args, nargs, kwnames);
    if (!call.ok()) return call.take_error();
    return cast_array_into(call.value());
  });
}

template <class Function>
PyCFunction as_cfunction(Function function) {
  // The interpreter calls it back with the fast-call signature that the flags announce.
  return reinterpret_cast<PyCFunction>(reinterpret_cast<void (*)()>(function));
}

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
    nullptr,
    nullptr,
    nullptr,
    nullptr,
};

// Adds the function to `__all__` (creating it first if needed) and sets it as an attribute.
PyStatus add_function(PyObject* module, PyObject* module_name, PyMethodDef* def) {
  PyRef function = PyRef::steal(PyCMethod_New(def, module, module_name, nullptr));
  if (!function) return PyErr::fetch();
  PyRef name = PyRef::steal(PyObject_GetAttrString(function.get(), "__name__"));
  if (!name) return PyErr::fetch();
  if (!PyUnicode_Check(name.get())) return conversion_type_error(name.get(), "PyString");

  PyRef all = PyRef::steal(PyObject_GetAttrString(module, "__all__"));
  if (!all) {
    if (!PyErr_ExceptionMatches(PyExc_AttributeError)) return PyErr::fetch();
    PyErr_Clear();
    all = PyRef::steal(PyList_New(0));
    if (!all) return PyErr::fetch();
    if (PyObject_SetAttrString(module, "__all__", all.get()) < 0) return PyErr::fetch();
  }
  if (!PyList_Check(all.get()) || PyList_Append(all.get(), name.get()) < 0) {
    PyErr_Clear();
    panic("could not append a function name to the module's __all__");
  }
  if (PyObject_SetAttr(module, name.get(), function.get()) < 0) return PyErr::fetch();
  return ok_status();
}

// Created once, at the first successful initialisation, and kept for the process.
PyObject* cached_module = nullptr;

PyResult<PyRef> initialise() {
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
  cached_module = PyRef::borrow(module.get()).release();
  return module;
}

}  // namespace
}  // namespace quintrel

PyMODINIT_FUNC PyInit__quintrel() { return quintrel::guarded_call(quintrel::initialise); }
