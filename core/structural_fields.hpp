#pragma once
// The structural stage: assess_value, the field checkers shared by the node
// checks, identifier syntax, node-type traits and the mapping type rule.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/issue.hpp"
#include "core/json_value.hpp"

namespace tovik {

struct NodeTypeTraits {
    bool entry_eligible;
    bool output_eligible;
    bool requires_next;
};

// Traits of a node type name; nullopt for any text that names no node type.
std::optional<NodeTypeTraits> node_type_traits(std::string_view type_name);

enum class MappingType { Object, Array, String, Number, Integer, Boolean, Null };

std::optional<MappingType> parse_mapping_type(std::string_view name);
const char* mapping_type_name(MappingType type);
// The one mapping type rule, used by the assessment's default check and the run's mapped values.
bool satisfies_mapping_type(const JsonValue& value, MappingType type);

// "^[A-Za-z][A-Za-z0-9._-]*$"
bool is_identifier(std::string_view text);

// The SCHEMA_REQUIRED message for a missing key, the key quoted.
std::string missing_property_message(std::string_view key);

// Structural top level, node checks, then check_semantics once; issues in creation order, unsorted.
IssueList assess_value(const JsonValue& specification);

void check_properties(const JsonObject& object, const std::string& path,
                      const std::vector<std::string_view>& allowed,
                      const std::vector<std::string_view>& required, IssueList& issues);
void check_pointer_field(const JsonValue* value, const std::string& path, bool allow_empty, IssueList& issues);
void check_identifier(std::string_view text, const std::string& path, bool reserved_test, IssueList& issues);
void check_task_name(const JsonValue* value, const std::string& path, IssueList& issues);
void check_reference(const JsonValue* value, const std::string& path, IssueList& issues);

}  // namespace tovik
