/*
 * Field-level checks that the structural walk applies to one JSON member at a time, each appending
 * issues to the caller's list rather than returning a result. The pointer, task-name and reference
 * checkers skip an absent member (a null pointer), leaving presence to check_properties and its
 * required list. Identifier syntax rests on a 256-entry byte-class table shared by is_identifier
 * and the identifier checkers.
 */
#include "core/assessment/internal/structural_fields.hpp"

#include <algorithm>
#include <array>
#include <cstdint>
#include <utility>

#include "core/json/pointer.hpp"
#include "core/json/quoting.hpp"

namespace tovik {

namespace {

// A linear search, so each object member costs one pass over `allowed`.
bool contains(const std::vector<std::string_view>& list, std::string_view key) {
    return std::find(list.begin(), list.end(), key) != list.end();
}

// Per byte: 1 for a letter, 2 for a digit, ".", "_" or "-" (what may follow the first letter).
constexpr std::array<std::uint8_t, 256> kIdentifierBytes = [] {
    std::array<std::uint8_t, 256> table{};
    for (int c = 'A'; c <= 'Z'; ++c) table[c] = 1;
    for (int c = 'a'; c <= 'z'; ++c) table[c] = 1;
    for (int c = '0'; c <= '9'; ++c) table[c] = 2;
    table['.'] = table['_'] = table['-'] = 2;
    return table;
}();

}  // namespace

std::string missing_property_message(std::string_view key) {
    return "required property " + quote_text(key) + " is missing";
}

bool is_identifier(std::string_view text) {
    // The cast keeps bytes above 0x7F from indexing with a negative value. For example, "a.b-1"
    // passes, "1a" fails at its first byte and "" fails outright.
    if (text.empty() || kIdentifierBytes[static_cast<unsigned char>(text.front())] != 1) return false;
    for (char c : text.substr(1)) {
        if (kIdentifierBytes[static_cast<unsigned char>(c)] == 0) return false;
    }
    return true;
}

void check_properties(const JsonObject& object, const PathFrame& path,
                      const std::vector<std::string_view>& allowed,
                      const std::vector<std::string_view>& required, IssueList& issues) {
    // A missing key has no path of its own, so it is reported at the object's path. A key that is
    // required but not in `allowed` would still be flagged unknown when present.
    for (std::string_view key : required) {
        if (object.get(key) == nullptr) {
            issues.push_back(new_issue(issue_code::kSchemaRequired, path.text(), missing_property_message(key)));
        }
    }
    for (const auto& [key, value] : object) {
        if (!contains(allowed, key)) {
            // PathFrame(path, key) extends the path by the member name, so the issue points at the
            // offending member.
            issues.push_back(new_issue(issue_code::kSchemaUnknown, PathFrame(path, key).text(), "unknown property"));
        }
    }
}

void check_pointer_field(const JsonValue* value, const PathFrame& path, bool allow_empty, IssueList& issues) {
    // An absent member is not checked here; its presence is the concern of check_properties'
    // required list.
    if (value == nullptr) return;
    if (!value->is_string()) {
        issues.push_back(new_issue(issue_code::kSchemaType, path.text(), "JSON Pointer must be a string"));
    } else if (!is_valid_pointer(value->as_string(), allow_empty)) {
        issues.push_back(new_issue(issue_code::kSchemaValue, path.text(), "invalid JSON Pointer"));
    }
}

void check_identifier(std::string_view text, const PathFrame& path, bool reserved_test, IssueList& issues) {
    if (!is_identifier(text)) {
        issues.push_back(new_issue(issue_code::kIdInvalid, path.text(), "identifier has invalid syntax"));
    } else if (reserved_test && text == kFailureCode) {
        issues.push_back(new_issue(issue_code::kIdReserved, path.text(), "GWALL is reserved"));
    }
}

void check_task_name(const JsonValue* value, const PathFrame& path, IssueList& issues) {
    if (value == nullptr) return;
    if (!value->is_string()) {
        issues.push_back(new_issue(issue_code::kSchemaType, path.text(), "identifier must be a string"));
    } else if (!is_identifier(value->as_string())) {
        // Task names live in the caller's task table, where the failure code is an ordinary name.
        issues.push_back(new_issue(issue_code::kIdInvalid, path.text(), "identifier has invalid syntax"));
    }
}

void check_reference(const JsonValue* value, const PathFrame& path, IssueList& issues) {
    if (value == nullptr) return;
    if (value->is_string()) {
        // References always run the reserved test, unlike check_task_name; a non-String value gets
        // a type issue and no syntax check.
        check_identifier(value->as_string(), path, true, issues);
    } else {
        issues.push_back(new_issue(issue_code::kSchemaType, path.text(), "identifier must be a string"));
    }
}

}  // namespace tovik
