// A clean assessment always compiles, its graph always draws, and a run of it driven by
// arbitrary task results never breaks a guarantee of the engine.
//
// Input: the specification text, then a NUL byte, then the bytes that drive the run (seed,
// payload, the order in which tickets are resumed and the results handed back). The custom
// mutator edits the specification as a JSON tree, so most inputs stay readable specifications.
#include <algorithm>
#include <charconv>
#include <cmath>
#include <iterator>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "core/assessment/assessment.hpp"
#include "core/diagram/diagram.hpp"
#include "core/execution/drive_run.hpp"
#include "core/execution/route_generator.hpp"
#include "core/graph/compiler.hpp"
#include "core/json/internal_error.hpp"
#include "core/json/pointer.hpp"
#include "core/json/reader.hpp"
#include "tests/fuzz/fuzz_support.hpp"

using namespace tovik;

// libFuzzer's own byte mutator. The custom mutator below falls back to it to edit the whole input
// raw, or to edit only the driving bytes.
extern "C" std::size_t LLVMFuzzerMutate(std::uint8_t* data, std::size_t size, std::size_t max_size);

namespace {

// Prints which guarantee broke, along with the specification, then aborts so the fuzzer keeps the
// input as a crash. Being noreturn, it can end any check without a return path.
[[noreturn]] void fail(const std::string& what, std::string_view spec) {
    // The precision form %.*s takes the view's size, so the specification prints correctly even
    // though a string_view has no terminating NUL.
    std::fprintf(stderr, "BROKEN GUARANTEE: %s\nspecification: %.*s\n", what.c_str(), static_cast<int>(spec.size()),
                 spec.data());
    std::abort();
}

// Both members are views into the caller's buffer and own nothing, so they are valid only as long
// as that buffer is.
struct Split {
    std::string_view spec;
    std::string_view drive;
};

// Splits at the first NUL: bytes "{..}\0ab" give spec "{..}" and drive "ab". With no NUL, the
// whole input is the specification and the drive is empty, so every ByteSource over it yields only
// zeros.
Split split_input(const std::uint8_t* data, std::size_t size) {
    const std::string_view all(reinterpret_cast<const char*>(data), size);
    const std::size_t nul = all.find('\0');
    if (nul == std::string_view::npos) return {all, {}};
    return {all.substr(0, nul), all.substr(nul + 1)};
}

// ---- Values for payloads and task results, shaped by the pointers of the specification ----

struct Pools {
    std::vector<std::vector<std::string>> pointers;  // decoded tokens of every pointer in the spec
    // Every non-container value met in the specification, strings included, capped at 64. The
    // fixed edge values added at the end of collect_pools come on top of that cap.
    std::vector<JsonValue> scalars;
};

// Walks the tree with an explicit stack rather than recursion. Each string that starts with '/' is
// split into pointer tokens, so payloads and results can put values exactly where the
// specification reads.
void collect_pools(const JsonValue& root, Pools& pools) {
    std::vector<const JsonValue*> stack{&root};
    while (!stack.empty()) {
        const JsonValue* v = stack.back();
        stack.pop_back();
        if (v->is_array()) {
            for (const JsonValue& e : v->as_array()) stack.push_back(&e);
        } else if (v->is_object()) {
            for (const auto& [k, m] : v->as_object()) stack.push_back(&m);
        } else if (v->is_string()) {
            const JsonString& s = v->as_string();
            if (!s.empty() && s.front() == '/') {
                std::vector<std::string> tokens;
                std::size_t start = 1;
                bool ok = true;
                // Token loop: for "/a/b", start=1 and slash=2 give "a"; then start=3 and
                // slash=npos, and substr(3, npos-3) takes the rest, "b", before the break. A lone
                // "/" yields one empty token.
                while (true) {
                    const std::size_t slash = s.find('/', start);
                    auto token = unescape_pointer_token(std::string_view(s).substr(start, slash - start));
                    // If any token fails to unescape, the whole pointer is dropped rather than
                    // kept in part.
                    if (!token) { ok = false; break; }
                    tokens.push_back(std::move(*token));
                    if (slash == std::string::npos) break;
                    start = slash + 1;
                }
                if (ok && pools.pointers.size() < 64) pools.pointers.push_back(std::move(tokens));
            }
            // A pointer string is also kept as a plain scalar, so it can appear as a value too.
            if (pools.scalars.size() < 64) pools.scalars.push_back(*v);
        } else if (pools.scalars.size() < 64) {
            pools.scalars.push_back(*v);
        }
    }
    // These 13 values are appended whatever the cap, so scalars is never empty and leaf always has
    // something to pick.
    for (const JsonValue& extra : {JsonValue::integer(0), JsonValue::integer(1), JsonValue::integer(-1),
                                   JsonValue::floating(1.5), JsonValue::floating(-0.0), JsonValue::floating(1e300),
                                   JsonValue::integer(INT64_MAX), JsonValue::boolean(true), JsonValue::null(),
                                   JsonValue::string(""), JsonValue::string("x"), JsonValue::object(),
                                   JsonValue::array()})
        pools.scalars.push_back(extra);
}

// The next byte modulo the pool size chooses the value, so one byte decides each leaf.
JsonValue leaf(fuzz::ByteSource& in, const Pools& pools) {
    return pools.scalars[in.below(pools.scalars.size())];
}

// Sets `value` at the tokens, making objects (or arrays for index tokens) on the way.
void place(JsonValue& root, const std::vector<std::string>& tokens, JsonValue value, fuzz::ByteSource& in) {
    // at walks down from the root, creating each missing step as it goes.
    JsonValue* at = &root;
    for (std::size_t i = 0; i < tokens.size(); ++i) {
        const std::string& token = tokens[i];
        const bool last = i + 1 == tokens.size();
        if (at->is_array()) {
            JsonArray& array = at->as_array();
            std::size_t index = 0;
            // In an array, the token must be entirely decimal digits and at most 8. "x" or "12"
            // makes place give up, leaving what it has built so far.
            auto [p, ec] = std::from_chars(token.data(), token.data() + token.size(), index);
            if (ec != std::errc() || p != token.data() + token.size() || index > 8) return;
            while (array.size() <= index) array.push_back(JsonValue::null());
            at = &array[index];
        } else {
            // A scalar standing where an object is needed is replaced by an empty object, and its
            // value is lost.
            if (!at->is_object()) *at = JsonValue::object();
            JsonObject& object = at->as_object();
            if (JsonValue* found = object.get(token)) {
                at = found;
            } else {
                // set followed by get yields a pointer to the member as stored in the object,
                // which the next step descends into.
                object.set(token, JsonValue::null());
                at = object.get(token);
            }
        }
        // Before descending, a null or scalar in the middle of the path becomes a container. If
        // the next token is a single digit, the low bit of a byte chooses an array or an object;
        // otherwise it is always an object.
        if (!last && !at->is_object() && !at->is_array()) {
            const std::string& next = tokens[i + 1];
            const bool index = !next.empty() && next.size() < 2 && next[0] >= '0' && next[0] <= '9';
            *at = index && (in.byte() & 1) ? JsonValue::array() : JsonValue::object();
        }
    }
    *at = std::move(value);
}

// Builds an object of 0 to 4 entries. When the spec has pointers, three of four byte values place
// a pooled leaf at one of them; the rest use a key from "a" to "d".
JsonValue make_object(fuzz::ByteSource& in, const Pools& pools) {
    JsonValue out = JsonValue::object();
    const std::size_t count = in.below(5);
    for (std::size_t i = 0; i < count; ++i) {
        if (!pools.pointers.empty() && (in.byte() & 3) != 0) {
            place(out, pools.pointers[in.below(pools.pointers.size())], leaf(in, pools), in);
        } else {
            out.as_object().set(std::string(1, static_cast<char>('a' + in.below(4))), leaf(in, pools));
        }
        // Whatever place did, the value returned here stays an object.
        if (!out.is_object()) out = JsonValue::object();  // a pointer to the root itself
    }
    return out;
}

// ---- The properties ----

// Returns a transcript of the run: every request, output and failure, in order.
std::string check_run(const GraphHandle& graph, fuzz::ByteSource& in, const Pools& pools, std::string_view spec) {
    std::string transcript;
    // The generator is seeded from 8 drive bytes, read big-endian and zero-filled when short, so
    // the same drive bytes give the same route choices.
    GeneratorHandle generator = new_route_generator(in.u64());
    // The initial payload is built from the drive bytes that follow the seed.
    RunState state = new_run_state(graph, generator, make_object(in, pools));
    // outstanding holds tickets issued but not yet resumed, in issue order. issued holds every
    // ticket ever seen, so a repeated ticket is caught.
    std::vector<Ticket> outstanding;
    std::unordered_set<Ticket> issued;
    // drive_run is called once and only issued tickets are resumed, so AlreadyStarted or
    // UnknownTicket here breaks a guarantee. Any other error is a legitimate failure of the run:
    // it is recorded, and false ends the run. On success, each new request is checked and logged.
    auto take = [&](DriveOutcome outcome) -> bool {
        if (auto* error = std::get_if<ExecutionError>(&outcome)) {
            if (std::holds_alternative<execution_error::AlreadyStarted>(*error))
                fail("drive reported already started", spec);
            if (std::holds_alternative<execution_error::UnknownTicket>(*error)) fail("known ticket reported unknown", spec);
            transcript += "error " + execution_error_text(*error) + "\n";
            return false;
        }
        RunResult& result = std::get<RunResult>(outcome);
        for (const TaskRequest& request : result.requests) {
            if (!issued.insert(request.ticket).second) fail("ticket issued twice", spec);
            // Each request must name a node that lies within graph->nodes.
            if (request.node >= graph->nodes.size()) fail("request at a node outside the graph", spec);
            if (!request.input.is_object()) fail("task input is not an object", spec);
            outstanding.push_back(request.ticket);
            transcript += "request " + std::to_string(request.ticket) + " " + std::string(request.task_name) + " " +
                          fuzz::to_json(request.input) + "\n";
        }
        if (result.output && !result.output->is_object()) fail("output is not an object", spec);
        if (result.output) transcript += "output " + fuzz::to_json(*result.output) + "\n";
        return true;
    };
    // If the first drive fails, the transcript so far is the result.
    if (!take(drive_run(state))) return transcript;
    // At most 64 rounds of resumes or probes, stopping once nothing is outstanding. A run that
    // fans out past 4096 open tickets is cut short instead.
    for (int round = 0; round < 64 && !outstanding.empty(); ++round) {
        if (outstanding.size() > 4096) return transcript;
        const std::uint8_t choice = in.byte();
        // Byte 0xFF spends a round on a probe that consumes no result bytes and leaves outstanding
        // unchanged.
        if (choice == 0xFF) {
            // A ticket never issued is refused as unknown.
            DriveOutcome outcome = resume_run(state, state.next_ticket + 7, JsonValue::object());
            auto* error = std::get_if<ExecutionError>(&outcome);
            if (!error || !std::holds_alternative<execution_error::UnknownTicket>(*error))
                fail("unknown ticket accepted", spec);
            continue;
        }
        // Any other byte chooses a ticket by modulo: byte 10 with 3 outstanding picks index 1. The
        // ticket is removed before it is resumed, so it is never resumed twice.
        const std::size_t pick = choice % outstanding.size();
        const Ticket ticket = outstanding[pick];
        outstanding.erase(outstanding.begin() + static_cast<std::ptrdiff_t>(pick));
        // Peeking before and after the resume checks that a ticket is pending until it is
        // answered, and no longer pending afterwards.
        if (!peek_pending_task(state, ticket)) fail("issued ticket not pending", spec);
        // The task result handed back is built from the drive bytes.
        if (!take(resume_run(state, ticket, make_object(in, pools)))) return transcript;
        if (peek_pending_task(state, ticket)) fail("resumed ticket still pending", spec);
    }
    // Every task answered and nothing failed: the run must have reached the output.
    if (outstanding.empty() && transcript.find("output ") == std::string::npos)
        fail("a run ended without output or failure", spec);
    return transcript;
}

// With FUZZ_STATS set, how many inputs were clean is printed at exit.
struct Stats {
    // inputs counts every specification assessed; clean counts those with no issues. std::abort in
    // fail skips static destructors, so a crashing run prints no stats.
    std::size_t inputs = 0, clean = 0;
    ~Stats() {
        if (std::getenv("FUZZ_STATS")) std::fprintf(stderr, "inputs %zu, clean %zu\n", inputs, clean);
    }
} stats;

// Only a specification whose assessment is clean goes on, through compile, diagram and two runs.
void check_spec(std::string_view spec, std::string_view drive) {
    AssessOutcome outcome = assess_text(spec);
    ++stats.inputs;
    if (!outcome.issues().empty()) return;
    ++stats.clean;
    if (!outcome.document()) fail("no issues but no value", spec);
    std::optional<RoutingGraph> compiled = compile_graph(*outcome.document());
    if (!compiled) fail("a clean assessment did not compile", spec);
    // The compiled graph is shared as a const handle, and both runs use it.
    auto graph = std::make_shared<const RoutingGraph>(std::move(*compiled));
    try {
        (void)render_diagram(*graph);
    } catch (const std::exception& e) {
        fail(std::string("diagram threw: ") + e.what(), spec);
    }
    Pools pools;
    collect_pools(*outcome.document(), pools);
    try {
        // Same seed, same results: the same run.
        fuzz::ByteSource first(reinterpret_cast<const std::uint8_t*>(drive.data()), drive.size());
        fuzz::ByteSource second(reinterpret_cast<const std::uint8_t*>(drive.data()), drive.size());
        if (check_run(graph, first, pools, spec) != check_run(graph, second, pools, spec))
            fail("a seeded run with the same results went differently", spec);
    } catch (const InternalError& e) {
        fail(std::string("internal error in the engine: ") + e.what(), spec);
    }
}

// ---- The structure-aware mutator ----

const char* const kWords[] = {
    "entry", "output", "nodes", "id", "type", "task", "next", "mappings", "target", "path-to-source", "default",
    "select", "cases", "operator", "value", "lower", "upper", "values", "routes", "weight", "branches", "inputs",
    "message", "map-schema", "deterministic-gate", "randomised-gate", "fan-out", "converge", "raise-error", "object",
    "array", "string", "number", "integer", "boolean", "null", "eq", "lt", "le", "ge", "gt", "in_range", "in_set",
    "otherwise", "GWALL", "", "/", "/a", "/a/b", "/0", "/~0", "/~1", "/a~1b", "~", "/a/", "//"};

// Gathers a pointer to every value, with the root first so all is never empty, plus every key and
// string text for reuse. The pointers are valid only until the tree is next changed.
void collect_slots(JsonValue& root, std::vector<JsonValue*>& all, std::vector<std::string>& strings) {
    std::vector<JsonValue*> stack{&root};
    while (!stack.empty()) {
        JsonValue* v = stack.back();
        stack.pop_back();
        all.push_back(v);
        if (v->is_array()) {
            for (JsonValue& e : v->as_array()) stack.push_back(&e);
        } else if (v->is_object()) {
            for (auto it = v->as_object().begin(); it != v->as_object().end(); ++it) {
                strings.emplace_back(it->first);
                stack.push_back(&it.value());
            }
        } else if (v->is_string()) {
            strings.emplace_back(v->as_string());
        }
    }
}

// A ten-way choice: a keyword in 1 of 10, a string already in the document in 2 of 10 (null if
// there is none), numbers, booleans, null, empty containers, or an id from "n0" to "n7".
JsonValue random_scalar(std::mt19937_64& rng, const std::vector<std::string>& strings) {
    switch (rng() % 10) {
        case 0: return JsonValue::string(kWords[rng() % std::size(kWords)]);
        case 1:
        case 2: return strings.empty() ? JsonValue::null() : JsonValue::string(strings[rng() % strings.size()]);
        case 3: {
            const std::int64_t ints[] = {0, 1, -1, 2, 3, 10, 100, INT64_MAX, INT64_MIN, 9007199254740993LL};
            return JsonValue::integer(ints[rng() % std::size(ints)]);
        }
        case 4: {
            const double floats[] = {0.0, -0.0, 0.5, 1.0, 1.5, 2.0, 1e-300, 1e300, 1.7976931348623157e308, 5e-324,
                                     9007199254740992.0, 0.1, 0.2, 0.3, 33.3, -1.5};
            return JsonValue::floating(floats[rng() % std::size(floats)]);
        }
        case 5: return JsonValue::boolean(rng() & 1);
        case 6: return JsonValue::null();
        case 7: return JsonValue::object();
        case 8: return JsonValue::array();
        // These ids can match the "n…" ids that the node-copying edits create, so references can
        // land on copied nodes.
        default: return JsonValue::string("n" + std::to_string(rng() % 8));
    }
}

// The node ids, and the places that name a node (next, target, entry, output, inputs).
void collect_references(JsonValue& root, std::vector<std::string>& ids, std::vector<JsonValue*>& references) {
    // Collects pointers to the values in place, not copies, so mutate_graph can overwrite a
    // reference directly.
    if (!root.is_object()) return;
    for (const char* key : {"entry", "output"})
        if (JsonValue* v = root.as_object().get(key)) references.push_back(v);
    JsonValue* nodes = root.as_object().get("nodes");
    if (!nodes || !nodes->is_array()) return;
    for (JsonValue& node : nodes->as_array()) {
        if (!node.is_object()) continue;
        JsonObject& members = node.as_object();
        // A node without a string id adds no id, but its references are still collected.
        if (const JsonString* id = node.find_string("id")) ids.emplace_back(*id);
        if (JsonValue* next = members.get("next")) references.push_back(next);
        if (JsonValue* inputs = members.get("inputs"); inputs && inputs->is_object())
            for (auto it = inputs->as_object().begin(); it != inputs->as_object().end(); ++it)
                references.push_back(&it.value());
        // Takes the target member of each object element of cases, routes or branches.
        for (const char* list : {"cases", "routes", "branches"})
            if (JsonValue* elements = members.get(list); elements && elements->is_array())
                for (JsonValue& element : elements->as_array())
                    if (element.is_object())
                        if (JsonValue* target = element.as_object().get("target")) references.push_back(target);
    }
}

// Edits that keep the document a specification: point a reference at another node, or add a
// copy of a node under a fresh id and point a reference at it.
bool mutate_graph(JsonValue& root, std::mt19937_64& rng) {
    std::vector<std::string> ids;
    std::vector<JsonValue*> references;
    collect_references(root, ids, references);
    // Returning false lets mutate_tree fall back to a generic edit.
    if (ids.empty() || references.empty()) return false;
    // Half the time, the edit simply points one reference at a random existing id.
    if (rng() & 1) {
        *references[rng() % references.size()] = JsonValue::string(ids[rng() % ids.size()]);
        return true;
    }
    // A non-empty ids list means collect_references got past its nodes check, so nodes exists, is
    // an array and is not empty.
    JsonArray& nodes = root.as_object().get("nodes")->as_array();
    JsonValue copy = nodes[rng() % nodes.size()];
    // The chosen entry may be a non-object even though other entries have ids; the edit is then
    // declined.
    if (!copy.is_object()) return false;
    const std::string id = "n" + std::to_string(rng() % 32);
    copy.as_object().set("id", JsonValue::string(id));
    // The copy's next first points at a random id. Later, half the time, it takes the reference's
    // old target, splicing the copy in: entry "a" becomes entry "n5", with n5.next set to "a".
    if (JsonValue* next = copy.as_object().get("next")) *next = JsonValue::string(ids[rng() % ids.size()]);
    JsonValue* reference = references[rng() % references.size()];
    // A reference that is not a string has no old target, so the first id stands in as one.
    std::string old = reference->is_string() ? std::string(reference->as_string()) : ids[0];
    *reference = JsonValue::string(id);
    if (JsonValue* next = copy.as_object().get("next"); next && rng() % 2) *next = JsonValue::string(old);
    // The insert position ranges over every slot, including the end.
    nodes.insert(nodes.begin() + static_cast<std::ptrdiff_t>(rng() % (nodes.size() + 1)), std::move(copy));
    return true;
}

// One call in three tries a graph edit first. Otherwise, or when that edit declines, one generic
// edit is made at a random value.
void mutate_tree(JsonValue& root, std::mt19937_64& rng) {
    if (rng() % 3 == 0 && mutate_graph(root, rng)) return;
    std::vector<JsonValue*> all;
    std::vector<std::string> strings;
    collect_slots(root, all, strings);
    JsonValue* target = all[rng() % all.size()];
    switch (rng() % 9) {
        case 0:
        case 1: *target = random_scalar(rng, strings); break;
        case 2: {
            // The value is copied before target is overwritten, because the source may lie inside
            // target.
            JsonValue copy = *all[rng() % all.size()];
            *target = std::move(copy);
            break;
        }
        case 3:  // drop an element or member
            if (target->is_array() && !target->as_array().empty()) {
                JsonArray& a = target->as_array();
                a.erase(a.begin() + static_cast<std::ptrdiff_t>(rng() % a.size()));
            } else if (target->is_object() && !target->as_object().empty()) {
                JsonObject& o = target->as_object();
                o.erase(o.begin() + static_cast<std::ptrdiff_t>(rng() % o.size()));
            }
            break;
        case 4:  // repeat an element, or add a member
            if (target->is_array()) {
                JsonArray& a = target->as_array();
                // The element is copied before the insert, since inserting can reallocate the
                // array the copy would come from.
                JsonValue copy = a.empty() ? random_scalar(rng, strings) : JsonValue(a[rng() % a.size()]);
                a.insert(a.begin() + static_cast<std::ptrdiff_t>(a.empty() ? 0 : rng() % (a.size() + 1)), std::move(copy));
            } else if (target->is_object()) {
                // The value comes from anywhere in the document and is copied before set changes
                // target. The key is a keyword, an existing string, or "k" when there are none.
                JsonValue copy = rng() & 1 ? random_scalar(rng, strings) : JsonValue(*all[rng() % all.size()]);
                target->as_object().set(rng() & 1 ? std::string(kWords[rng() % std::size(kWords)])
                                                  : strings.empty() ? "k" : strings[rng() % strings.size()],
                                        std::move(copy));
            }
            break;
        case 5:  // swap two elements
            if (target->is_array() && target->as_array().size() > 1) {
                JsonArray& a = target->as_array();
                std::swap(a[rng() % a.size()], a[rng() % a.size()]);
            }
            break;
        // Appends a copy with an id from "n0" to "n15". A non-object copy is appended unchanged.
        case 6: {  // a copy of a node under a fresh id, and something pointing at it
            JsonValue* nodes = root.is_object() ? root.as_object().get("nodes") : nullptr;
            if (nodes && nodes->is_array() && !nodes->as_array().empty()) {
                JsonArray& a = nodes->as_array();
                JsonValue copy = a[rng() % a.size()];
                const std::string id = "n" + std::to_string(rng() % 16);
                if (copy.is_object()) copy.as_object().set("id", JsonValue::string(id));
                a.push_back(std::move(copy));
            }
            break;
        }
        case 7:  // change a number slightly
            // The two extremes reset to 0, so adding or subtracting 1 never leaves the int64
            // range.
            if (target->is_integer()) {
                const std::int64_t v = target->as_integer();
                const std::int64_t deltas[] = {1, -1};
                *target = JsonValue::integer(v == INT64_MAX || v == INT64_MIN ? 0 : v + deltas[rng() & 1]);
            } else if (target->is_float()) {
                const double v = target->as_float();
                // Doubling can overflow: 1e300 * 2 is finite, but 1.7976931348623157e308 * 2 is
                // infinite. Such picks become 1.0, since JSON text cannot hold infinity.
                const double options[] = {v * 2, v / 2, -v, v + 0.5, v - 0.5, 0.0};
                const double pick = options[rng() % std::size(options)];
                *target = std::isfinite(pick) ? JsonValue::floating(pick) : JsonValue::floating(1.0);
            } else {
                *target = random_scalar(rng, strings);
            }
            break;
        default:  // rename a member
            if (target->is_object() && !target->as_object().empty()) {
                JsonObject& o = target->as_object();
                // The member is moved out, erased, then set under a keyword. If that key already
                // exists, set may land on the existing member.
                auto it = o.begin() + static_cast<std::ptrdiff_t>(rng() % o.size());
                JsonValue moved = std::move(it.value());
                o.erase(it);
                o.set(kWords[rng() % std::size(kWords)], std::move(moved));
            }
            break;
    }
}

}  // namespace

// libFuzzer does not add an input to its corpus when this returns -1.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const Split parts = split_input(data, size);
    if (!is_valid_utf8(parts.spec)) return -1;  // callers guarantee UTF-8
    check_spec(parts.spec, parts.drive);
    return 0;
}

extern "C" std::size_t LLVMFuzzerCustomMutator(std::uint8_t* data, std::size_t size, std::size_t max_size,
                                               unsigned int seed) {
    // libFuzzer's seed drives every choice, so a mutation can be repeated from the same seed.
    std::mt19937_64 rng(seed);
    const Split parts = split_input(data, size);
    // Mode 0, one time in eight, mutates the raw bytes, which can break the JSON or move the NUL.
    unsigned mode = rng() % 8;
    if (mode == 0) return LLVMFuzzerMutate(data, size, max_size);
    ParseOutcome parsed = parse_json(parts.spec);
    std::string drive(parts.drive);
    // A clean specification is rare: keep it and vary the run more often, and edit it gently.
    const bool clean = parsed.document() && assess_text(parts.spec).issues().empty();
    // For a clean specification, two draws in five force mode 1 and leave its text untouched.
    if (clean && rng() % 5 < 2) mode = 1;
    // An unparseable specification outside mode 1 gets a raw mutation, which may make it parse
    // again. In mode 1 its text is kept and only the drive changes.
    if (mode == 1 || !parsed.document()) {
        // Mutate only the driving bytes.
        if (!parsed.document() && mode != 1) return LLVMFuzzerMutate(data, size, max_size);
        // Makes room to grow: twice the current size, at least 16 bytes. LLVMFuzzerMutate gets the
        // old size and this room, and its return value trims the buffer. A 5-byte drive gets 16
        // bytes of room.
        drive.resize(std::max<std::size_t>(drive.size() * 2, 16));
        drive.resize(LLVMFuzzerMutate(reinterpret_cast<std::uint8_t*>(drive.data()), parts.drive.size(), drive.size()));
        std::string out(parts.spec);
        out += '\0';
        out += drive;
        // If the result would exceed max_size, a raw mutation within the limit is used instead.
        if (out.size() > max_size) return LLVMFuzzerMutate(data, size, max_size);
        std::memcpy(data, out.data(), out.size());
        return out.size();
    }
    JsonValue tree = *parsed.document();
    // A clean specification gets one edit; any other gets one to three.
    const unsigned rounds = clean ? 1 : 1 + rng() % 3;
    for (unsigned i = 0; i < rounds; ++i) mutate_tree(tree, rng);
    // The tree is written in round-trip form, so its floats read back as the same values on the
    // next pass.
    std::string out = fuzz::to_json(tree);
    out += '\0';
    out += drive;
    if (out.size() > max_size) return LLVMFuzzerMutate(data, size, max_size);
    std::memcpy(data, out.data(), out.size());
    return out.size();
}
