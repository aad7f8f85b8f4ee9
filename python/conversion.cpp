#include "python/conversion.hpp"

#include <cmath>
#include <cstring>
#include <memory>
#include <vector>

#include "core/json/document_builder.hpp"
#include "core/json/internal_error.hpp"
#include "core/json/pointer.hpp"
#include "python/errors.hpp"

namespace tovik::python {

namespace {

constexpr const char* kIntegerRange = "integer is outside the signed 64-bit range";
constexpr const char* kInvalidFloat = "invalid floating-point number";
constexpr const char* kNonFinite = "floating-point numbers must be finite";
constexpr const char* kInvalidString = "string contains invalid Unicode";
constexpr const char* kInvalidKey = "object keys must be valid Unicode strings";
constexpr const char* kOutsideModel = "value is outside the JSON data model";
constexpr const char* kContainsItself = "value contains itself";
constexpr const char* kTooDeep = "value nests lists and dicts more than 256 levels deep";

static_assert(kMaxNestingDepth == 256, "the depth message names the bound");

enum class Read { Value, Text, List, Dict, Failure };

// Reads a value that is not a container; lists and dicts are only classified.
// With `borrow`, a str is read as Text, the view `text` of its own UTF-8 buffer, which lives
// as long as the str (and the caller's value holds the str).
Read read_value(PyObject* value, JsonValue& out, std::string_view& text_view, const char*& failure, bool borrow) {
    PyTypeObject* type = Py_TYPE(value);
    if (value == Py_None) {
        out = JsonValue::null();
        return Read::Value;
    }
    if (type == &PyBool_Type) {
        out = JsonValue::boolean(value == Py_True);
        return Read::Value;
    }
    if (type == &PyDict_Type) return Read::Dict;
    if (type == &PyList_Type) return Read::List;
    if (PyLong_Check(value)) {
        const long long number = PyLong_AsLongLong(value);
        if (number == -1 && PyErr_Occurred()) {
            PyErr_Clear();
            failure = kIntegerRange;
            return Read::Failure;
        }
        out = JsonValue::integer(static_cast<std::int64_t>(number));
        return Read::Value;
    }
    if (PyFloat_Check(value)) {
        const double number = PyFloat_AsDouble(value);
        if (number == -1.0 && PyErr_Occurred()) {
            PyErr_Clear();
            failure = kInvalidFloat;
            return Read::Failure;
        }
        if (!std::isfinite(number)) {
            failure = kNonFinite;
            return Read::Failure;
        }
        out = JsonValue::floating(number);
        return Read::Value;
    }
    if (PyUnicode_Check(value)) {
        Py_ssize_t size = 0;
        const char* text = PyUnicode_AsUTF8AndSize(value, &size);
        if (text == nullptr) {
            PyErr_Clear();
            failure = kInvalidString;
            return Read::Failure;
        }
        const std::string_view view(text, static_cast<std::size_t>(size));
        if (borrow) {
            text_view = view;
            return Read::Text;
        }
        out = json_string(view);
        return Read::Value;
    }
    if (PyList_Check(value)) return Read::List;
    if (PyDict_Check(value)) return Read::Dict;
    failure = kOutsideModel;
    return Read::Failure;
}

// One list or dict being read. Reading a bad value or key makes the interpreter build an
// exception, and that allocation may start a collection whose callbacks or finalisers run
// Python code (which may also let another thread run) and empty the containers being read.
// So each frame owns its container and the key of the member being read, the walk owns the
// child it reads, and a failure's path is formed from what the frames own. A failure ends
// the walk at once; on the way to success no Python code runs.
struct Frame {
    Ref container;
    bool is_dict = false;
    Py_ssize_t position = 0;  // next list index, or the dict's iteration position
    Py_ssize_t size = 0;      // list length
    Py_ssize_t index = 0;     // the list element being converted
    Ref key;                  // the dict member being converted
    std::string_view text;    // its key's UTF-8 buffer, which lives as long as the key
    bool exact_keys = true;   // only exact str keys: no two can hold the same text
    JsonValue value;          // without a document: the container being filled
};

// Without a document builder every value is owned; with one, the containers are blocks of the
// document and the texts view the str objects (a specification read within one call), and the
// outcome's value is a placeholder for the builder's document.
class ToJson {
public:
    ToJson(std::string_view root, JsonDocumentBuilder* builder) : root_(root), builder_(builder) {}

    ConversionOutcome run(PyObject* value) {
        Ref held(Py_NewRef(value));
        JsonValue scalar;
        std::string_view text;
        const char* failure = nullptr;
        const Read read = read_value(value, scalar, text, failure, builder_ != nullptr);
        if (read == Read::Failure) return conversion_error(root_, failure);
        if (read == Read::Value || read == Read::Text) {
            if (builder_ == nullptr) return scalar;
            if (read == Read::Text) {
                builder_->add_text(text);
            } else {
                builder_->add(scalar);
            }
            return JsonValue();
        }
        push(std::move(held), read == Read::Dict);
        return drain();
    }

private:
    void push(Ref container, bool is_dict) {
        Frame frame;
        frame.is_dict = is_dict;
        if (builder_ != nullptr) {
            if (is_dict) {
                builder_->open_object();
            } else {
                builder_->open_array();
                frame.size = PyList_Size(container.get());
            }
        } else if (is_dict) {
            frame.value = JsonValue::object();
            frame.value.as_object().reserve(static_cast<std::size_t>(PyDict_Size(container.get())));
        } else {
            frame.size = PyList_Size(container.get());
            frame.value = JsonValue::array();
            frame.value.as_array().reserve(static_cast<std::size_t>(frame.size));
        }
        frame.container = std::move(container);
        stack_.push_back(std::move(frame));
    }

    void append(Frame& frame, JsonValue value) {
        if (frame.is_dict) {
            frame.value.as_object().set(JsonString(frame.text), std::move(value));
        } else {
            frame.value.as_array().push_back(std::move(value));
        }
    }

    // The root path followed by the current child token of the first `frames` frames.
    std::string path_to(std::size_t frames) const {
        std::string path(root_);
        for (std::size_t i = 0; i < frames; ++i) {
            const Frame& frame = stack_[i];
            if (frame.is_dict) {
                append_pointer_token(path, frame.text);
            } else {
                path += '/';
                path += std::to_string(frame.index);
            }
        }
        return path;
    }

    ConversionOutcome drain() {
        for (;;) {
            Frame& top = stack_.back();
            Ref child;
            bool finished = false;
            if (top.is_dict) {
                PyObject* key = nullptr;
                PyObject* value = nullptr;
                finished = !PyDict_Next(top.container.get(), &top.position, &key, &value);
                if (!finished) {
                    // Both owned before the key's text is asked for, which may fail.
                    top.key.reset(Py_NewRef(key));
                    child.reset(Py_NewRef(value));
                    Py_ssize_t size = 0;
                    const char* text = PyUnicode_Check(key) ? PyUnicode_AsUTF8AndSize(key, &size) : nullptr;
                    if (text == nullptr) {
                        PyErr_Clear();
                        return conversion_error(path_to(stack_.size() - 1), kInvalidKey);
                    }
                    top.text = std::string_view(text, static_cast<std::size_t>(size));
                    if (!PyUnicode_CheckExact(key)) top.exact_keys = false;
                }
            } else {
                finished = top.position >= top.size;
                if (!finished) {
                    top.index = top.position++;
                    child.reset(Py_NewRef(PyList_GetItem(top.container.get(), top.index)));
                }
            }
            if (finished) {
                if (builder_ != nullptr) {
                    builder_->close(!top.exact_keys);
                    stack_.pop_back();
                    if (stack_.empty()) return JsonValue();
                    continue;
                }
                JsonValue done = std::move(top.value);
                stack_.pop_back();
                if (stack_.empty()) return done;
                append(stack_.back(), std::move(done));
                continue;
            }
            JsonValue scalar;
            std::string_view text;
            const char* failure = nullptr;
            const Read read = read_value(child.get(), scalar, text, failure, builder_ != nullptr);
            if (read == Read::Failure) return conversion_error(path_to(stack_.size()), failure);
            if (builder_ != nullptr && top.is_dict) builder_->key(top.text);
            if (read == Read::Text) {
                builder_->add_text(text);
                continue;
            }
            if (read == Read::Value) {
                if (builder_ != nullptr) {
                    builder_->add(scalar);
                } else {
                    append(top, std::move(scalar));
                }
                continue;
            }
            if (stack_.size() >= kMaxNestingDepth) return conversion_error(path_to(stack_.size()), kTooDeep);
            for (const Frame& open : stack_) {
                if (open.container.get() == child.get()) {
                    return conversion_error(path_to(stack_.size()), kContainsItself);
                }
            }
            push(std::move(child), read == Read::Dict);
        }
    }

    std::string_view root_;
    JsonDocumentBuilder* builder_;
    std::vector<Frame> stack_;
};

PyObject* new_text(std::string_view text) {
    PyObject* object = new_str(text);
    if (object == nullptr) internal_stop("JSON text converts to a Python str");
    return object;
}

// Scalars only: containers are built by the walk in json_to_python.
PyObject* scalar_to_python(const JsonValue& value) {
    PyObject* object = nullptr;
    switch (value.kind()) {
        case JsonKind::Null:
            return Py_NewRef(Py_None);
        case JsonKind::Bool:
            return Py_NewRef(value.as_bool() ? Py_True : Py_False);
        case JsonKind::Integer:
            object = PyLong_FromLongLong(value.as_integer());
            break;
        case JsonKind::Float:
            object = PyFloat_FromDouble(value.as_float());
            break;
        case JsonKind::String:
            return new_text(value.as_string());
        case JsonKind::Array:
        case JsonKind::Object:
            break;
    }
    if (object == nullptr) internal_stop("JSON number converts to a Python number");
    return object;
}

struct OutFrame {
    const JsonValue* value;
    PyObject* container;  // owned while on the stack
    std::size_t index;
    std::size_t size;
};

// The containers being filled, innermost last. The first levels live inside the object, so a
// conversion of an ordinary value allocates nothing beyond the Python objects it makes; deeper
// values continue on the heap. Owns the containers still open and releases them if a
// conversion stops early.
class OutStack {
public:
    OutStack() = default;
    OutStack(const OutStack&) = delete;
    OutStack& operator=(const OutStack&) = delete;
    ~OutStack() {
        while (!empty()) Py_DECREF(pop().container);
    }
    bool empty() const { return size_ == 0; }
    OutFrame& top() { return size_ <= kInline ? inline_[size_ - 1] : spill_.back(); }
    void push(const OutFrame& frame) {
        if (size_ < kInline) {
            inline_[size_] = frame;
        } else {
            spill_.push_back(frame);
        }
        ++size_;
    }
    OutFrame pop() {
        OutFrame frame = top();
        if (size_ > kInline) spill_.pop_back();
        --size_;
        return frame;
    }

private:
    static constexpr std::size_t kInline = 32;
    OutFrame inline_[kInline];
    std::vector<OutFrame> spill_;
    std::size_t size_ = 0;
};

// A new list or dict for the value, or null with the Python error set.
bool open_container(OutStack& stack, const JsonValue& value) {
    const bool is_array = value.is_array();
    const std::size_t size = is_array ? value.as_array().size() : value.as_object().size();
    PyObject* container = is_array ? PyList_New(static_cast<Py_ssize_t>(size)) : PyDict_New();
    if (container == nullptr) return false;
    stack.push(OutFrame{&value, container, 0, size});
    return true;
}

// Puts `item` (taken over) at the frame's current position; false with the Python error set.
bool insert(OutFrame& frame, PyObject* item, const KeyStrings* keys) {
    const std::size_t index = frame.index++;
    if (frame.value->is_array()) {
        return PyList_SetItem(frame.container, static_cast<Py_ssize_t>(index), item) == 0;
    }
    Ref owned(item);
    const std::string_view text = frame.value->as_object().values_container()[index].first;
    PyObject* known = keys != nullptr ? keys->find(text) : nullptr;
    Ref key(known != nullptr ? Py_NewRef(known) : new_text(text));
    return PyDict_SetItem(frame.container, key.get(), owned.get()) == 0;
}

}  // namespace

ConversionError conversion_error(std::string_view path, std::string_view message) {
    return ConversionError{std::string(path), std::string(message)};
}

JsonValue json_string(std::string_view text) { return JsonValue::string(std::string(text)); }

PyObject* new_str(std::string_view text) {
    return PyUnicode_FromStringAndSize(text.data(), static_cast<Py_ssize_t>(text.size()));
}

ConversionOutcome python_to_json(PyObject* value, std::string_view path) { return ToJson(path, nullptr).run(value); }

DocumentOutcome python_to_document(PyObject* value) {
    JsonDocumentBuilder builder;
    ConversionOutcome converted = ToJson("", &builder).run(value);
    if (auto* failure = std::get_if<ConversionError>(&converted)) return std::move(*failure);
    return std::move(builder).finish();
}

KeyStrings::~KeyStrings() {
    for (Slot& slot : slots_) Py_XDECREF(slot.str);
}

void KeyStrings::place(Slot slot) {
    const std::size_t mask = slots_.size() - 1;
    std::size_t i = KeyedTextHash{}(slot.text) & mask;
    while (slots_[i].str != nullptr) i = (i + 1) & mask;
    slots_[i] = std::move(slot);
}

bool KeyStrings::add(std::string_view text) {
    if (find(text) != nullptr) return true;
    PyObject* str = new_str(text);
    if (str == nullptr) return false;
    PyUnicode_InternInPlace(&str);
    if (2 * (count_ + 1) > slots_.size()) {
        std::vector<Slot> old = std::move(slots_);
        slots_ = std::vector<Slot>(old.empty() ? 16 : old.size() * 2);
        for (Slot& slot : old)
            if (slot.str != nullptr) place(std::move(slot));
    }
    place(Slot{std::string(text), str});
    ++count_;
    if (text.size() > longest_) longest_ = text.size();
    return true;
}

PyObject* json_to_python(const JsonValue& value, const KeyStrings* keys) {
    if (!value.is_array() && !value.is_object()) return scalar_to_python(value);
    OutStack stack;
    if (!open_container(stack, value)) return nullptr;
    for (;;) {
        OutFrame& top = stack.top();
        if (top.index >= top.size) {
            PyObject* done = stack.pop().container;
            if (stack.empty()) return done;
            if (!insert(stack.top(), done, keys)) return nullptr;
            continue;
        }
        const JsonValue& child = top.value->is_array() ? top.value->as_array()[top.index]
                                                       : top.value->as_object().values_container()[top.index].second;
        if (child.is_array() || child.is_object()) {
            if (!open_container(stack, child)) return nullptr;
            continue;
        }
        if (!insert(top, scalar_to_python(child), keys)) return nullptr;
    }
}

}  // namespace tovik::python
