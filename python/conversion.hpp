#pragma once
// Conversion between Python objects and JsonValue at the module's boundary.
#include <Python.h>

#include <cstddef>
#include <string>
#include <string_view>
#include <variant>

#include "core/json_value.hpp"

namespace tovik::python {

// Lists and dicts may nest this many levels deep (the converted value itself is level 1);
// a container one level deeper fails. Real specifications and payloads stay far below it.
inline constexpr std::size_t kMaxNestingDepth = 256;

struct ConversionError {
    std::string path;
    std::string message;
};

using ConversionOutcome = std::variant<JsonValue, ConversionError>;

ConversionError conversion_error(std::string_view path, std::string_view message);
JsonValue json_string(std::string_view text);

// A new str holding `text` (UTF-8), or null with the Python error set.
PyObject* new_str(std::string_view text);

// Reads `value` from the built-in storage of its type without running Python code and
// leaves no Python error pending. `path` is the JSON Pointer of `value` in the caller's root.
ConversionOutcome python_to_json(PyObject* value, std::string_view path);

// The same for a specification read within one call: the blocks live in the
// document's arena and the texts view the str objects' UTF-8 buffers, so the
// document must not outlive `value`.
using DocumentOutcome = std::variant<JsonDocument, ConversionError>;
DocumentOutcome python_to_document(PyObject* value);

// A new reference, or null with the Python error set when filling a list or dict fails.
// An int, float or str the interpreter cannot create is an internal-error stop.
PyObject* json_to_python(const JsonValue& value);

}  // namespace tovik::python
