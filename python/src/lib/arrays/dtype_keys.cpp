#include "lib/arrays/dtype_keys.hpp"

#include <string>

#include "binding/interned.hpp"
#include "binding/numpy.hpp"
#include "binding/type_name.hpp"

namespace quintrel {
namespace {

// The type number of each key, in key order.
#define QUINTREL_KEY_TYPE_NUMBER(T) numpy_type_number<tessaline::T>,
constexpr std::array key_type_numbers{TESSALINE_ELEMENT_TYPES(QUINTREL_KEY_TYPE_NUMBER)};
#undef QUINTREL_KEY_TYPE_NUMBER
static_assert(key_type_numbers.size() == dtype_keys.size());

constexpr bool every_key_has_a_type_number() {
  for (const int type_number : key_type_numbers)
    if (type_number < 0) return false;
  return true;
}
static_assert(every_key_has_a_type_number(), "numpy_type_number needs an entry for every element type");

constexpr std::optional<std::size_t> key_of_type_number(int type_number) {
  for (std::size_t i = 0; i < key_type_numbers.size(); ++i)
    if (key_type_numbers[i] == type_number) return i;
  return std::nullopt;
}

// The class of NumPy's own descriptor for each key (borrowed: NumPy's classes live as long as
// NumPy, which is never unloaded), looked up once.
PyTypeObject* builtin_descr_class(std::size_t key) {
  static std::array<PyTypeObject*, dtype_keys.size()> classes{};
  if (classes[key] == nullptr) {
    PyArray_Descr* descr = PyArray_DescrFromType(key_type_numbers[key]);
    if (descr == nullptr) {
      PyErr_Clear();
      return nullptr;
    }
    classes[key] = Py_TYPE(descr);
    Py_DECREF(descr);
  }
  return classes[key];
}

// dtype.name is a Python-level property of NumPy's: reading it runs bytecode. For a plain
// ndarray, whose dtype attribute is its descriptor, holding a descriptor of NumPy's own class
// for one of the eleven type numbers, the name is known from the type number alone (byte order
// and metadata do not enter it). Everything else, subclasses first of all (they may override
// `dtype`), reads the attributes.
std::optional<std::size_t> builtin_key(PyObject* arr) {
  if (!PyArray_CheckExact(arr)) return std::nullopt;
  PyArray_Descr* descr = PyArray_DESCR(reinterpret_cast<PyArrayObject*>(arr));
  const std::optional<std::size_t> key = key_of_type_number(descr->type_num);
  if (!key || Py_TYPE(descr) != builtin_descr_class(*key)) return std::nullopt;
  return key;
}

PyResult<std::size_t> key_from_attributes(PyObject* arr) {
  static const InternedName dtype_attribute("dtype");
  static const InternedName name_attribute("name");
  PyRef dtype = PyRef::steal(PyObject_GetAttr(arr, dtype_attribute.get()));
  if (!dtype) return PyErr::fetch();
  PyRef name = PyRef::steal(PyObject_GetAttr(dtype.get(), name_attribute.get()));
  if (!name) return PyErr::fetch();
  if (!PyUnicode_Check(name.get())) return conversion_type_error(name.get(), "PyString");
  Py_ssize_t size = 0;
  const char* text = PyUnicode_AsUTF8AndSize(name.get(), &size);
  if (text == nullptr) return PyErr::fetch();
  const std::string_view name_text(text, static_cast<std::size_t>(size));
  if (std::optional<std::size_t> key = find_dtype_key(name_text)) return *key;
  return PyErr::type_error("Unsupported numpy dtype: " + std::string(name_text));
}

}  // namespace

PyResult<std::size_t> array_dtype_key(PyObject* arr) {
  if (std::optional<std::size_t> key = builtin_key(arr)) return *key;
  return key_from_attributes(arr);
}

}  // namespace quintrel
