#pragma once
// Conversion between Python objects and JsonValue at the module's boundary.
#include <Python.h>

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>
#include <variant>

#include "core/json/value.hpp"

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

// Reads `value` from the built-in storage of its type, calling none of its methods, and
// leaves no Python error pending. `path` is the JSON Pointer of `value` in the caller's root.
// Only a failure may run Python code (a collection started by the interpreter's exception);
// the conversion owns what it reads, so the failure's path stands whatever that code does.
ConversionOutcome python_to_json(PyObject* value, std::string_view path);

// Interned Python strs for object keys known in advance (the member keys a graph's mappings
// build and its flow ids, which name the members of merged objects), so that converting a value
// reuses them instead of making a new str, with its hash still to compute, for every key.
// Holds strong references; made and released under the interpreter lock.
class KeyStrings {
public:
    KeyStrings() = default;
    KeyStrings(const KeyStrings&) = delete;
    KeyStrings& operator=(const KeyStrings&) = delete;
    ~KeyStrings();
    // False with the Python error set when the str cannot be made.
    bool add(std::string_view text);
    // Borrowed; null when the key is not known.
    PyObject* find(std::string_view text) const {
        if (text.size() > longest_ || slots_.empty()) return nullptr;
        const std::size_t mask = slots_.size() - 1;
        for (std::size_t i = KeyedTextHash{}(text) & mask;; i = (i + 1) & mask) {
            const Slot& slot = slots_[i];
            if (slot.str == nullptr) return nullptr;
            if (slot.text == text) return slot.str;
        }
    }

private:
    // Open addressing with linear probing, at most half full: a lookup that misses, as most
    // keys of task results do, ends at the first empty slot.
    struct Slot {
        std::string text;
        PyObject* str = nullptr;
    };
    void place(Slot slot);

    std::vector<Slot> slots_;
    std::size_t count_ = 0;
    std::size_t longest_ = 0;
};

// The same for a specification read within one call: the blocks live in the
// document's arena and the texts view the str objects' UTF-8 buffers, so the
// document must not outlive `value` and is done with before anything that may
// run Python code, which could empty the containers and free the strs.
using DocumentOutcome = std::variant<JsonDocument, ConversionError>;
DocumentOutcome python_to_document(PyObject* value);

// A new reference, or null with the Python error set when filling a list or dict fails.
// An int, float or str the interpreter cannot create is an internal-error stop. Keys found
// in `keys` (when given) are taken from it.
PyObject* json_to_python(const JsonValue& value, const KeyStrings* keys = nullptr);

}  // namespace tovik::python
