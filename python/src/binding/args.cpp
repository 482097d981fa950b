/*
 * Matches a fast call's positional arguments and keyword names against a Signature, one borrowed
 * slot per parameter, and raises TypeErrors worded like the interpreter's when the count, a name
 * or a duplicate does not fit. Private helpers build those messages: call_name gives the "f()"
 * prefix, and quoted_list joins the names that missing_arguments reports. The single-argument
 * conversions check one object each and pass any failure through with_argument_name. That function
 * rewrites only an exact TypeError, adding an "argument 'name': " prefix.
 */
#include "binding/args.hpp"

#include <optional>
#include <string>
#include <vector>

#include "binding/numpy.hpp"
#include "binding/panic.hpp"
#include "binding/type_name.hpp"

namespace quintrel {
namespace {

std::string call_name(const Signature& signature) {
  std::string name(signature.function_name);
  name += "()";
  return name;
}

// "'a'", "'a' and 'b'", "'a', 'b' and 'c'".
std::string quoted_list(std::span<const std::string_view> names) {
  std::string text;
  for (std::size_t i = 0; i < names.size(); ++i) {
    if (i > 0) text += (i + 1 == names.size()) ? " and " : ", ";
    text += '\'';
    text += names[i];
    text += '\'';
  }
  return text;
}

// For function "f", kind "positional" and names a, b, this gives "f() missing 2 required
// positional arguments: 'a' and 'b'"; with one name the plural "arguments" becomes "argument".
PyErr missing_arguments(const Signature& signature, std::string_view kind, std::span<const std::string_view> names) {
  std::string message = call_name(signature);
  message += " missing ";
  message += std::to_string(names.size());
  message += " required ";
  message += kind;
  message += names.size() == 1 ? " argument: " : " arguments: ";
  message += quoted_list(names);
  return PyErr::type_error(std::move(message));
}

// The parameter index a keyword names, compared exactly with each parameter's name.
std::optional<std::size_t> parameter_index(const Signature& signature, PyObject* keyword) {
  // A keyword that is not a str cannot match any name, so the caller reports it as unexpected.
  if (!PyUnicode_Check(keyword)) return std::nullopt;
  Py_ssize_t size = 0;
  const char* text = PyUnicode_AsUTF8AndSize(keyword, &size);
  if (text == nullptr) {
    // A name that is not even UTF-8 (a lone surrogate) names no parameter.
    PyErr_Clear();
    return std::nullopt;
  }
  std::string_view name(text, static_cast<std::size_t>(size));
  for (std::size_t i = 0; i < signature.positional.size(); ++i)
    if (signature.positional[i] == name) return i;
  // Keyword-only slots follow the positional ones: with 2 positional parameters, keyword_only[1]
  // maps to slot 3.
  for (std::size_t i = 0; i < signature.keyword_only.size(); ++i)
    if (signature.keyword_only[i] == name) return signature.positional.size() + i;
  return std::nullopt;
}

PyErr unexpected_keyword(const Signature& signature, PyObject* keyword) {
  // Built by the interpreter so that any str, even one that UTF-8 cannot encode, shows as its
  // str shows it.
  std::string prefix = call_name(signature);
  PyErr_Format(PyExc_TypeError, "%s got an unexpected keyword argument '%S'", prefix.c_str(), keyword);
  return PyErr::fetch();
}

}  // namespace

PyStatus match_arguments(const Signature& signature, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames,
                         PyObject** slots) {
  const std::size_t total = signature.size();
  // Every slot starts as nullptr, because the duplicate and missing checks below read nullptr as
  // "not given".
  for (std::size_t i = 0; i < total; ++i) slots[i] = nullptr;

  const std::size_t positional = static_cast<std::size_t>(nargs);
  // This reports the parameter count, not the count of required arguments, since every positional
  // parameter is required.
  if (positional > signature.positional.size()) {
    std::string message = call_name(signature);
    message += " takes " + std::to_string(signature.positional.size()) + " positional arguments but " +
               std::to_string(positional) + " were given";
    return PyErr::type_error(std::move(message));
  }
  for (std::size_t i = 0; i < positional; ++i) slots[i] = args[i];

  const Py_ssize_t keyword_count = kwnames != nullptr ? PyTuple_GET_SIZE(kwnames) : 0;
  for (Py_ssize_t k = 0; k < keyword_count; ++k) {
    PyObject* keyword = PyTuple_GET_ITEM(kwnames, k);
    std::optional<std::size_t> index = parameter_index(signature, keyword);
    if (!index) return unexpected_keyword(signature, keyword);
    // A slot that is already filled, by position or by an earlier keyword, makes this a duplicate.
    if (slots[*index] != nullptr) {
      std::string message = call_name(signature);
      message += " got multiple values for argument '";
      message += *index < signature.positional.size() ? signature.positional[*index]
                                                      : signature.keyword_only[*index - signature.positional.size()];
      message += "'";
      return PyErr::type_error(std::move(message));
    }
    // Keyword values come after the positional values in args, in kwnames order: with nargs 2, the
    // value for kwnames[0] is args[2].
    slots[*index] = args[positional + static_cast<std::size_t>(k)];
  }

  std::vector<std::string_view> missing;
  for (std::size_t i = 0; i < signature.positional.size(); ++i)
    if (slots[i] == nullptr) missing.push_back(signature.positional[i]);
  // Missing positionals are reported first and end the call, so `missing` is still empty when it
  // is reused for keyword-only parameters.
  if (!missing.empty()) return missing_arguments(signature, "positional", missing);
  // Only the first required_keyword_only keyword-only parameters are required; later ones may stay
  // nullptr.
  for (std::size_t i = 0; i < signature.required_keyword_only; ++i)
    if (slots[signature.positional.size() + i] == nullptr) missing.push_back(signature.keyword_only[i]);
  if (!missing.empty()) return missing_arguments(signature, "keyword", missing);
  return ok_status();
}

PyErr with_argument_name(PyErr error, std::string_view name) {
  // Subclasses of TypeError and all other exception types are returned untouched.
  if (!error.is_exactly(PyExc_TypeError)) return error;
  PyRef replaced = error.value();
  PyRef text = PyRef::steal(PyObject_Str(replaced.get()));
  if (!text) return PyErr::fetch();
  std::string prefix = "argument '";
  prefix += name;
  prefix += "': ";
  // %U inserts the original message as a Python str, so that text never has to be encoded.
  PyRef message = PyRef::steal(PyUnicode_FromFormat("%s%U", prefix.c_str(), text.get()));
  if (!message) return PyErr::fetch();
  PyRef replacement = PyRef::steal(PyObject_CallOneArg(PyExc_TypeError, message.get()));
  if (!replacement) return PyErr::fetch();
  // The replaced error's cause carries over; the replaced error itself is dropped, not chained.
  if (PyObject* cause = PyException_GetCause(replaced.get())) PyException_SetCause(replacement.get(), cause);
  // Setting the error and fetching it again turns the new exception into a PyErr.
  PyErr_SetObject(PyExc_TypeError, replacement.get());
  return PyErr::fetch();
}

PyStatus check_array_argument(PyObject* object, std::string_view name) {
  if (is_ndarray(object)) return ok_status();
  return with_argument_name(conversion_type_error(object, "PyUntypedArray"), name);
}

PyResult<std::string_view> extract_text_argument(PyObject* object, std::string_view name) {
  if (!PyUnicode_Check(object)) return with_argument_name(conversion_type_error(object, "PyString"), name);
  Py_ssize_t size = 0;
  const char* text = PyUnicode_AsUTF8AndSize(object, &size);
  // A lone surrogate: the interpreter's UnicodeEncodeError, which is no TypeError and so keeps
  // its own message.
  if (text == nullptr) return with_argument_name(PyErr::fetch(), name);
  // The view points into UTF-8 bytes cached by the str, so it stays valid only while the object
  // lives.
  return std::string_view(text, static_cast<std::size_t>(size));
}

}  // namespace quintrel
