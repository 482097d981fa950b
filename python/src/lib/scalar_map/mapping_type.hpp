#pragma once
// How the scalar-map parser tells a mapping from an iterable of pairs.
#include "binding/py_error.hpp"

namespace quintrel {

// collections.abc.Mapping (borrowed; kept for the life of the process). Imported on first
// need; a failed import, or an attribute that is not a type, is returned as the error and not
// kept, so the next call tries again.
PyResult<PyObject*> mapping_type();

// True for a dict or dict subclass (by the type flag, running no Python code) and for any
// instance of collections.abc.Mapping. When the import or the isinstance test raises, the
// exception goes to the interpreter's unraisable hook with `object` as context and the object
// counts as no mapping. Leaves nothing pending.
bool is_mapping(PyObject* object);

}  // namespace quintrel
