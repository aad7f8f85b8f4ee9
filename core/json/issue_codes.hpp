/*
 * Names every issue the system reports with a one-byte IssueCode and maps each code to its text
 * through an array indexed by the code's value. The enum's order and the array's order must match
 * position by position; the static_assert checks only that the counts agree, not that each name
 * sits beside its code. The issue_code namespace repeats each enumerator under a k-prefixed
 * constant, so adding a code means adding it in three places.
 */
#pragma once
// The codes of the issues the system reports, each with its one name: the JSON
// reader writes its three, the assessment, the compiler's callers and the
// extension the others. An issue carries the name as text.
#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

namespace tovik {

// Enumerators take the values 0 to 31 in the order written, and those values are the indexes into
// kIssueCodeNames.
enum class IssueCode : std::uint8_t {
    JsonParse, JsonValue, JsonDuplicateKey,
    SchemaType, SchemaValue, SchemaRequired, SchemaUnknown,
    IdInvalid, IdReserved, IdCollision, ReferenceMissing, EntryInvalid, OutputInvalid,
    GraphCycle, GraphDeadEnd, GraphUnreachable, GraphImplicitJoin,
    GateCase, GateOverlap, GateOtherwise, RandomWeight, RandomTarget, MappingTarget, MappingDefault,
    FlowInvalid, FlowReused, FlowUnconsumed, ConvergeLink, ConvergeActivity, ActivityLimit,
    TaskMissing, TaskNotCallable,
};

// Indexed by IssueCode; each name is a whole literal, so its data() ends in NUL.
inline constexpr std::array<std::string_view, 32> kIssueCodeNames{
    "JSON_PARSE", "JSON_VALUE", "JSON_DUPLICATE_KEY",
    "SCHEMA_TYPE", "SCHEMA_VALUE", "SCHEMA_REQUIRED", "SCHEMA_UNKNOWN",
    "ID_INVALID", "ID_RESERVED", "ID_COLLISION", "REFERENCE_MISSING", "ENTRY_INVALID", "OUTPUT_INVALID",
    "GRAPH_CYCLE", "GRAPH_DEAD_END", "GRAPH_UNREACHABLE", "GRAPH_IMPLICIT_JOIN",
    "GATE_CASE", "GATE_OVERLAP", "GATE_OTHERWISE", "RANDOM_WEIGHT", "RANDOM_TARGET", "MAPPING_TARGET",
    "MAPPING_DEFAULT",
    "FLOW_INVALID", "FLOW_REUSED", "FLOW_UNCONSUMED", "CONVERGE_LINK", "CONVERGE_ACTIVITY", "ACTIVITY_LIMIT",
    "TASK_MISSING", "TASK_NOT_CALLABLE",
};
// A code added in the middle fails this check until the array's size and names grow with it; a
// code added after TaskNotCallable needs this operand changed to the new last one.
static_assert(kIssueCodeNames.size() == static_cast<std::size_t>(IssueCode::TaskNotCallable) + 1);

// No bounds check: code must be one of the enumerators, since a value cast from a larger integer
// would index past the array.
constexpr std::string_view issue_code_name(IssueCode code) { return kIssueCodeNames[static_cast<std::size_t>(code)]; }

// The codes under the names the checks use.
namespace issue_code {
// Each constant is its enumerator under another name, so either form compares equal and passes to
// issue_code_name.
inline constexpr IssueCode kJsonParse = IssueCode::JsonParse;
inline constexpr IssueCode kJsonValue = IssueCode::JsonValue;
inline constexpr IssueCode kJsonDuplicateKey = IssueCode::JsonDuplicateKey;
inline constexpr IssueCode kSchemaType = IssueCode::SchemaType;
inline constexpr IssueCode kSchemaValue = IssueCode::SchemaValue;
inline constexpr IssueCode kSchemaRequired = IssueCode::SchemaRequired;
inline constexpr IssueCode kSchemaUnknown = IssueCode::SchemaUnknown;
inline constexpr IssueCode kIdInvalid = IssueCode::IdInvalid;
inline constexpr IssueCode kIdReserved = IssueCode::IdReserved;
inline constexpr IssueCode kIdCollision = IssueCode::IdCollision;
inline constexpr IssueCode kReferenceMissing = IssueCode::ReferenceMissing;
inline constexpr IssueCode kEntryInvalid = IssueCode::EntryInvalid;
inline constexpr IssueCode kOutputInvalid = IssueCode::OutputInvalid;
inline constexpr IssueCode kGraphCycle = IssueCode::GraphCycle;
inline constexpr IssueCode kGraphDeadEnd = IssueCode::GraphDeadEnd;
inline constexpr IssueCode kGraphUnreachable = IssueCode::GraphUnreachable;
inline constexpr IssueCode kGraphImplicitJoin = IssueCode::GraphImplicitJoin;
inline constexpr IssueCode kGateCase = IssueCode::GateCase;
inline constexpr IssueCode kGateOverlap = IssueCode::GateOverlap;
inline constexpr IssueCode kGateOtherwise = IssueCode::GateOtherwise;
inline constexpr IssueCode kRandomWeight = IssueCode::RandomWeight;
inline constexpr IssueCode kRandomTarget = IssueCode::RandomTarget;
inline constexpr IssueCode kMappingTarget = IssueCode::MappingTarget;
inline constexpr IssueCode kMappingDefault = IssueCode::MappingDefault;
inline constexpr IssueCode kFlowInvalid = IssueCode::FlowInvalid;
inline constexpr IssueCode kFlowReused = IssueCode::FlowReused;
inline constexpr IssueCode kFlowUnconsumed = IssueCode::FlowUnconsumed;
inline constexpr IssueCode kConvergeLink = IssueCode::ConvergeLink;
inline constexpr IssueCode kConvergeActivity = IssueCode::ConvergeActivity;
inline constexpr IssueCode kActivityLimit = IssueCode::ActivityLimit;
inline constexpr IssueCode kTaskMissing = IssueCode::TaskMissing;
// The last of the 32, matching the enum's last enumerator.
inline constexpr IssueCode kTaskNotCallable = IssueCode::TaskNotCallable;
}  // namespace issue_code

}  // namespace tovik
