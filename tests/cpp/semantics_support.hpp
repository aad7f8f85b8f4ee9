#pragma once
// Small specifications for the graph-semantic tests: valid bases of each shape,
// edited by exact text replacement, assessed through assess_text and compared
// as whole rendered issue lists.
#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

#include "core/assessment/assessment.hpp"

namespace tovik::testing_support {

struct Expected {
    std::string path;
    std::string code;
    std::string message;
};

// Replaces `from` by `to`; `from` must occur exactly once in the text.
struct Edit {
    std::string_view from;
    std::string_view to;
};

inline std::string edited(std::string text, const std::vector<Edit>& edits) {
    for (const Edit& edit : edits) {
        const std::size_t at = text.find(edit.from);
        if (at == std::string::npos || text.find(edit.from, at + 1) != std::string::npos) {
            ADD_FAILURE() << "edit text must occur exactly once: " << edit.from;
            continue;
        }
        text.replace(at, edit.from.size(), edit.to);
    }
    return text;
}

inline std::string render(const std::vector<Expected>& issues) {
    std::string text;
    for (const Expected& issue : issues) text += issue.path + " | " + issue.code + " | " + issue.message + "\n";
    return text;
}

inline std::string render_issues(const IssueList& issues) {
    std::string text;
    for (const Issue& issue : issues) text += issue.path + " | " + issue.code + " | " + issue.message + "\n";
    return text;
}

inline std::string assessed(const std::string& text) { return render_issues(assess_text(text).issues()); }

// A chain of three tasks.
inline const std::string kTaskChain = R"({"entry": "start", "output": "finish", "nodes": [
  {"id": "start", "type": "task", "task": "load", "next": "middle"},
  {"id": "middle", "type": "task", "task": "work", "next": "finish"},
  {"id": "finish", "type": "task", "task": "save"}
]})";

// A fan-out into two tasks that converge again.
inline const std::string kFanOut = R"({"entry": "split", "output": "join", "nodes": [
  {"id": "split", "type": "fan-out", "branches": [{"id": "left", "target": "a"}, {"id": "right", "target": "b"}]},
  {"id": "a", "type": "task", "task": "work", "next": "join"},
  {"id": "b", "type": "task", "task": "work", "next": "join"},
  {"id": "join", "type": "converge", "inputs": {"left": "a", "right": "b"}}
]})";

// A deterministic gate whose targets both lead on to one task.
inline const std::string kDeterministicGate = R"({"entry": "route", "output": "done", "nodes": [
  {"id": "route", "type": "deterministic-gate", "select": "/size", "cases": [
    {"operator": "lt", "value": 10, "target": "small"},
    {"operator": "in_set", "values": ["huge", "vast"], "target": "large"},
    {"operator": "otherwise", "target": "large"}]},
  {"id": "small", "type": "task", "task": "shrink", "next": "done"},
  {"id": "large", "type": "task", "task": "grow", "next": "done"},
  {"id": "done", "type": "task", "task": "save"}
]})";

// A randomised gate whose second route stops the run.
inline const std::string kRandomisedGate = R"({"entry": "pick", "output": "done", "nodes": [
  {"id": "pick", "type": "randomised-gate", "routes": [{"weight": 1, "target": "work"}, {"weight": 2.5, "target": "stop"}]},
  {"id": "work", "type": "task", "task": "work", "next": "done"},
  {"id": "stop", "type": "raise-error", "message": "no luck"},
  {"id": "done", "type": "task", "task": "save"}
]})";

// A map-schema node in front of the output.
inline const std::string kMapSchema = R"({"entry": "shape", "output": "done", "nodes": [
  {"id": "shape", "type": "map-schema", "next": "done", "mappings": [
    {"target": "/a", "path-to-source": "/x", "type": "string"},
    {"target": "/b/c", "default": 1, "type": "integer"}]},
  {"id": "done", "type": "task", "task": "save"}
]})";

}  // namespace tovik::testing_support
