#pragma once
// Generated valid specifications of the shapes the benchmarks share: a task chain, fan-out/converge
// rungs, one wide fan-out and a run of 16-case gates, as JSON text.
#include <initializer_list>
#include <string>
#include <string_view>

namespace bench_shapes {

inline void add(std::string& text, std::initializer_list<std::string_view> parts) {
    for (std::string_view part : parts) text.append(part);
}

inline std::string id(char prefix, long n) { return std::to_string(n).insert(0, 1, prefix); }

inline std::string wrap(std::string_view entry, std::string_view output, const std::string& nodes) {
    std::string text;
    add(text, {R"({"entry": ")", entry, R"(", "output": ")", output, R"(", "nodes": [)", "\n", nodes, "\n]}\n"});
    return text;
}

inline void add_task(std::string& nodes, std::string_view name, std::string_view next) {
    add(nodes, {R"({"id": ")", name, R"(", "type": "task", "task": "work")"});
    if (!next.empty()) add(nodes, {R"(, "next": ")", next, "\""});
    nodes += "},\n";
}

inline std::string finish(std::string nodes, std::string_view entry, std::string_view output) {
    nodes.resize(nodes.size() - 2);  // the last ",\n"
    return wrap(entry, output, nodes);
}

// n tasks in a row.
inline std::string chain(long n) {
    std::string nodes;
    for (long i = 0; i < n; ++i) add_task(nodes, id('n', i), i + 1 < n ? id('n', i + 1) : "");
    return finish(std::move(nodes), "n0", id('n', n - 1));
}

// r rungs in sequence, each a fan-out into two tasks and a converge node; 4 nodes per rung.
inline std::string rungs(long r) {
    std::string nodes;
    for (long i = 0; i < r; ++i) {
        const std::string f = id('f', i), a = id('a', i), b = id('b', i), c = id('c', i), l = id('l', i), q = id('r', i);
        add(nodes, {R"({"id": ")", f, R"(", "type": "fan-out", "branches": [{"id": ")", l, R"(", "target": ")", a,
                    R"("}, {"id": ")", q, R"(", "target": ")", b, "\"}]},\n"});
        add_task(nodes, a, c);
        add_task(nodes, b, c);
        add(nodes, {R"({"id": ")", c, R"(", "type": "converge", "inputs": {")", l, R"(": ")", a, R"(", ")", q, R"(": ")",
                    b, "\"}"});
        if (i + 1 < r) add(nodes, {R"(, "next": ")", id('f', i + 1), "\""});
        nodes += "},\n";
    }
    return finish(std::move(nodes), "f0", id('c', r - 1));
}

// One fan-out of w branches into one converge node.
inline std::string wide(long w) {
    std::string branches, inputs, tasks;
    for (long i = 0; i < w; ++i) {
        const std::string flow = id('x', i), task = id('t', i);
        if (i != 0) {
            branches += ", ";
            inputs += ", ";
        }
        add(branches, {R"({"id": ")", flow, R"(", "target": ")", task, "\"}"});
        add(inputs, {"\"", flow, R"(": ")", task, "\""});
        add_task(tasks, task, "join");
    }
    std::string nodes;
    add(nodes, {R"({"id": "split", "type": "fan-out", "branches": [)", branches, "]},\n", tasks,
                R"({"id": "join", "type": "converge", "inputs": {)", inputs, "}},\n"});
    return finish(std::move(nodes), "split", "join");
}

// g deterministic gates in a row with 16 cases each: 15 eq cases, each to its own
// raise-error node, and otherwise to the next gate; 16 nodes per gate.
inline std::string gate_run(long g) {
    std::string nodes;
    for (long i = 0; i < g; ++i) {
        add(nodes, {R"({"id": ")", id('g', i), R"(", "type": "deterministic-gate", "select": "/v", "cases": [)"});
        for (int c = 0; c < 15; ++c) {
            add(nodes, {R"({"operator": "eq", "value": )", std::to_string(c), R"(, "target": ")",
                        id('e', i * 15 + c), "\"}, "});
        }
        add(nodes, {R"({"operator": "otherwise", "target": ")", i + 1 < g ? id('g', i + 1) : "end", "\"}]},\n"});
        for (int c = 0; c < 15; ++c) {
            add(nodes, {R"({"id": ")", id('e', i * 15 + c), R"(", "type": "raise-error", "message": "stop"},)", "\n"});
        }
    }
    add_task(nodes, "end", "");
    return finish(std::move(nodes), "g0", "end");
}

}  // namespace bench_shapes
