#pragma once
// The one place the interpreter's C API is included from.
#define PY_SSIZE_T_CLEAN
#include <Python.h>
