/*
 * Turns the fast-call arguments of cast_array and cast_array_into into their argument structs.
 * Each function matches the call against a fixed Signature, which fills five slots. It then checks
 * the array arguments and converts the text and mode arguments, returning at the first error, so
 * later checks never run once one has failed. Where an optional argument is absent or None, the
 * struct holds an empty optional or nullptr.
 */
#include "lib/call/arguments.hpp"

#include <array>
#include <string>
#include <utility>
#include <variant>

#include "binding/args.hpp"

namespace quintrel {
namespace {

// One positional name plus four keyword names gives five slots, the size of the slot array below.
// The code reads slot i as the i-th name of the positional list followed by the keyword list, so
// reordering these names shifts every slot index used below.
constexpr std::array<std::string_view, 1> cast_array_positional = {"arr"};
constexpr std::array<std::string_view, 4> cast_array_keywords = {"target_dtype", "rounding_mode", "out_of_range_mode",
                                                                 "scalar_map_entries"};
constexpr Signature cast_array_signature{"cast_array", cast_array_positional, cast_array_keywords, 2};

// Two positional names plus three keyword names also gives five slots, so both functions share the
// same slot layout size.
constexpr std::array<std::string_view, 2> cast_array_into_positional = {"arr", "out"};
constexpr std::array<std::string_view, 3> cast_array_into_keywords = {"rounding_mode", "out_of_range_mode",
                                                                      "scalar_map_entries"};
constexpr Signature cast_array_into_signature{"cast_array_into", cast_array_into_positional, cast_array_into_keywords,
                                              1};

// An omitted argument already arrives as nullptr, so mapping None to nullptr leaves the drivers
// one absent value to test.
PyObject* optional_object(PyObject* object) { return object == Py_None ? nullptr : object; }

// A mode string through the engine's parser, whose text for a string that names no mode is the
// ValueError's message.
template <class Mode>
PyResult<Mode> extract_mode(PyObject* object, std::string_view name) {
  PyResult<std::string_view> text = extract_text_argument(object, name);
  if (!text.ok()) return text.take_error();
  tessaline::ModeParse<Mode> parsed = Mode::from_str(text.value());
  // from_str yields either the mode or an error string; on a miss the string is moved into the
  // ValueError unchanged.
  if (const Mode* mode = std::get_if<Mode>(&parsed)) return *mode;
  return PyErr::value_error(std::move(std::get<std::string>(parsed)));
}

// nullptr (omitted) or None: absent.
PyResult<std::optional<tessaline::OutOfRangeMode>> extract_out_of_range_mode(PyObject* object) {
  // Handling nullptr and None here means extract_mode only ever sees an object that was actually
  // passed.
  if (object == nullptr || object == Py_None) return std::optional<tessaline::OutOfRangeMode>();
  PyResult<tessaline::OutOfRangeMode> mode = extract_mode<tessaline::OutOfRangeMode>(object, "out_of_range_mode");
  if (!mode.ok()) return mode.take_error();
  return std::optional<tessaline::OutOfRangeMode>(mode.value());
}

}  // namespace

PyResult<CastArrayArguments> cast_array_arguments(PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
  PyObject* slots[5];
  if (PyStatus matched = match_arguments(cast_array_signature, args, nargs, kwnames, slots); !matched.ok())
    return matched.take_error();
  // arr is checked before any keyword, so a bad arr is reported even when the modes are also bad.
  if (PyStatus array = check_array_argument(slots[0], "arr"); !array.ok()) return array.take_error();
  // target_dtype stays text here; dispatch_alloc resolves it to a key and reports an unknown one
  // as a TypeError.
  PyResult<std::string_view> target_dtype = extract_text_argument(slots[1], "target_dtype");
  if (!target_dtype.ok()) return target_dtype.take_error();
  PyResult<tessaline::RoundingMode> rounding = extract_mode<tessaline::RoundingMode>(slots[2], "rounding_mode");
  if (!rounding.ok()) return rounding.take_error();
  PyResult<std::optional<tessaline::OutOfRangeMode>> range = extract_out_of_range_mode(slots[3]);
  if (!range.ok()) return range.take_error();
  return CastArrayArguments{slots[0], target_dtype.value(), rounding.value(), range.value(), optional_object(slots[4])};
}

PyResult<CastArrayIntoArguments> cast_array_into_arguments(PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
  PyObject* slots[5];
  if (PyStatus matched = match_arguments(cast_array_into_signature, args, nargs, kwnames, slots); !matched.ok())
    return matched.take_error();
  if (PyStatus array = check_array_argument(slots[0], "arr"); !array.ok()) return array.take_error();
  // Only the type of out is checked here; its dtype key and its shape against arr are checked
  // later by cast_array_into.
  if (PyStatus out = check_array_argument(slots[1], "out"); !out.ok()) return out.take_error();
  PyResult<tessaline::RoundingMode> rounding = extract_mode<tessaline::RoundingMode>(slots[2], "rounding_mode");
  if (!rounding.ok()) return rounding.take_error();
  PyResult<std::optional<tessaline::OutOfRangeMode>> range = extract_out_of_range_mode(slots[3]);
  if (!range.ok()) return range.take_error();
  return CastArrayIntoArguments{slots[0], slots[1], rounding.value(), range.value(), optional_object(slots[4])};
}

}  // namespace quintrel
