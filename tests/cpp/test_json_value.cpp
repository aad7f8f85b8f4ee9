/*
 * Exercises the JSON value layer: insertion-ordered objects with a hash index, the keyed hash
 * behind it, parsed documents whose strings view their source text, the depth-first document
 * builder and its arena, and the large-block allocator. Further tables check deep equality, exact
 * comparison of integers against floats, and the JSON Pointer helpers for resolving, unescaping,
 * building and validating pointers. The small builders obj, arr, I, F and S assemble owned trees
 * for those tables. The tests that hold a RefusedMappings give it a rule on mapping lengths and
 * check that the builder and allocator still keep every value they were given.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <new>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "core/json/document_builder.hpp"
#include "core/json/internal_error.hpp"
#include "core/json/large_blocks.hpp"
#include "core/json/numbers.hpp"
#include "core/json/pointer.hpp"
#include "core/json/reader.hpp"
#include "core/json/value.hpp"
#include "core/json/writer.hpp"
#include "tests/cpp/refused_mappings.hpp"

namespace tovik {
namespace {

// Calls set once per pair in order, so a repeated key replaces the earlier value at the earlier
// position.
JsonValue obj(std::vector<std::pair<std::string, JsonValue>> members) {
    JsonObject object;
    for (auto& [key, value] : members) object.set(key, std::move(value));
    return JsonValue::object(std::move(object));
}

JsonValue arr(std::vector<JsonValue> elements) { return JsonValue::array(std::move(elements)); }

JsonValue I(std::int64_t v) { return JsonValue::integer(v); }
JsonValue F(double v) { return JsonValue::floating(v); }
JsonValue S(std::string v) { return JsonValue::string(std::move(v)); }

// "b" goes in first, so after the second set of "b" it stays first with value 3 and the size stays
// 2; get gives nullptr for an absent key.
TEST(JsonObject, LaterInsertReplacesInPlace) {
    JsonObject object;
    object.set("b", I(1));
    object.set("a", I(2));
    object.set("b", I(3));
    ASSERT_EQ(object.size(), 2u);
    EXPECT_EQ(object.begin()->first, "b");
    EXPECT_EQ(object.begin()->second.as_integer(), 3);
    EXPECT_EQ(object.get("a")->as_integer(), 2);
    EXPECT_EQ(object.get("c"), nullptr);
}

// Objects below and above the size at which the hash index takes over, built
// by inserting and by reading: every key is found, order and in-place
// replacement hold, and erasing keeps the index right.
TEST(JsonObject, LookupOrderAndReplacementAtEverySize) {
    // For each size the same members, k0 to k(size-1) with values equal to their index, are both
    // inserted into built and written into text, so the two objects must match exactly.
    for (std::size_t size : {0u, 1u, 8u, 9u, 10u, 100u, 1000u}) {
        SCOPED_TRACE(size);
        JsonObject built;
        std::string text = "{";
        for (std::size_t i = 0; i < size; ++i) {
            built.set("k" + std::to_string(i), I(static_cast<std::int64_t>(i)));
            // Only the first member has no leading comma; for size 2 the text is {"k0": 0, "k1":
            // 1}.
            text += (i == 0 ? "\"k" : ", \"k") + std::to_string(i) + "\": " + std::to_string(i);
        }
        text += "}";
        const ParseOutcome parsed = parse_json(text);
        ASSERT_TRUE(parsed.has_document());
        // Both objects go through the same checks; the cast gives the initializer list a single
        // element type.
        for (const JsonObject* object : {static_cast<const JsonObject*>(&built), &parsed.document()->as_object()}) {
            ASSERT_EQ(object->size(), size);
            std::size_t position = 0;
            // Iteration must follow insertion order, so the position counter is also the expected
            // key suffix and value.
            for (const auto& [key, value] : *object) {
                EXPECT_EQ(key, "k" + std::to_string(position));
                EXPECT_EQ(value.as_integer(), static_cast<std::int64_t>(position));
                ++position;
            }
            for (std::size_t i = 0; i < size; ++i) {
                const JsonValue* found = object->get("k" + std::to_string(i));
                ASSERT_NE(found, nullptr);
                EXPECT_EQ(found->as_integer(), static_cast<std::int64_t>(i));
            }
            // "k", the empty key and the key one past the last are all absent: a prefix, an empty
            // probe and an out-of-range name.
            EXPECT_EQ(object->get("k"), nullptr);
            EXPECT_EQ(object->get(""), nullptr);
            EXPECT_EQ(object->get("k" + std::to_string(size)), nullptr);
        }
        // The replacement and erase checks need at least k0 and k1.
        if (size < 2) continue;
        // Setting k1 again must keep the size and leave the new value at position 1, which nth
        // reads by position.
        built.set("k1", S("again"));
        EXPECT_EQ(built.size(), size);
        EXPECT_EQ(built.nth(1)->second.as_string(), "again");
        // After k0 is erased the index must still map k1 and the last key to their values.
        built.erase(built.find("k0"));
        EXPECT_EQ(built.get("k0"), nullptr);
        EXPECT_EQ(built.get("k1")->as_string(), "again");
        EXPECT_EQ(built.get("k" + std::to_string(size - 1))->as_integer(), static_cast<std::int64_t>(size - 1));
    }
}

// The index hashes under the process's random key: the key changes every hash.
TEST(KeyedHash, TheKeyDecides) {
    // The two keys differ only in their second word.
    const HashKey one{1, 2};
    const HashKey two{1, 3};
    for (std::string_view text : {"", "a", "id", "sixteen-byte-key", "a somewhat longer key of many words"}) {
        // Changing the key must change every hash, the empty text's included.
        EXPECT_NE(keyed_hash(text, one), keyed_hash(text, two)) << text;
        // The hash depends only on the bytes, not on whether a string_view or a std::string is
        // passed.
        EXPECT_EQ(keyed_hash(text, one), keyed_hash(std::string(text), one)) << text;
        // The one-argument form hashes under process_hash_key().
        EXPECT_EQ(keyed_hash(text), keyed_hash(text, process_hash_key())) << text;
    }
    // Byte order and an embedded NUL byte both change the hash.
    EXPECT_NE(keyed_hash("ab", one), keyed_hash("ba", one));
    EXPECT_NE(keyed_hash(std::string_view("a\0", 2), one), keyed_hash("a", one));
}

// A document's strings view its text unless they hold an escape; a value taken
// out of a document is an owned copy that outlives it.
TEST(JsonDocument, ViewsTheTextAndHandsOutOwnedCopies) {
    const std::string text = R"({"plain": "text", "esc\u0061ped": "line\nfeed", "list": [{"k": "v"}]})";
    JsonValue taken;
    {
        const ParseOutcome parsed = parse_json(text);
        ASSERT_TRUE(parsed.has_document());
        // True when the string's bytes lie inside text's buffer, meaning the document views the
        // source instead of copying it.
        auto inside_text = [&text](const JsonString& s) {
            return s.data() >= text.data() && s.data() + s.size() <= text.data() + text.size();
        };
        const JsonObject& object = parsed.document()->as_object();
        EXPECT_TRUE(inside_text(object.nth(0)->first));
        EXPECT_TRUE(inside_text(object.nth(0)->second.as_string()));
        EXPECT_EQ(object.nth(1)->first, "escaped");
        EXPECT_FALSE(inside_text(object.nth(1)->first));
        EXPECT_EQ(object.nth(1)->second.as_string(), "line\nfeed");
        // A parsed root does not own its block; the copy into taken does, which is why taken stays
        // readable after parsed is destroyed at the closing brace.
        EXPECT_FALSE(parsed.document()->root().owns_block());
        taken = *parsed.document();
    }
    EXPECT_TRUE(taken.owns_block());
    EXPECT_EQ(*taken.find("list")->as_array()[0].find_string("k"), "v");
    // A text handed over moves into the document.
    const ParseOutcome held = parse_json(std::string(text));
    EXPECT_EQ(*held.document()->find_string("plain"), "text");
}

// Values handed in depth first come out as the reader would read the same text: repeated keys
// replace the earlier value in place when the caller says they may repeat, large objects find
// their members, and the texts stay views of the caller's.
TEST(JsonDocumentBuilder, BuildsWhatTheReaderReads) {
    // big gets ten members, a to d true and e to j false, by string comparison with "e".
    const std::string keys[] = {"a", "b", "c", "d", "e", "f", "g", "h", "i", "j"};
    const std::string two = "two";
    JsonDocumentBuilder builder;
    builder.open_object();
    builder.key("list");
    builder.open_array();
    builder.add(JsonValue::integer(1));
    // add_text keeps a view of two rather than a copy, which the data() comparison further down
    // checks by pointer.
    builder.add_text(two);
    builder.open_object();
    // The flag passed to close says whether keys may repeat in the container just closed; only
    // "twice" passes true.
    builder.close(false);
    builder.open_array();
    builder.close(false);
    builder.close(false);
    builder.key("big");
    builder.open_object();
    for (const std::string& key : keys) {
        builder.key(key);
        builder.add(JsonValue::boolean(key < "e"));
    }
    builder.close(false);
    builder.key("twice");
    builder.open_object();
    builder.key("x");
    builder.add(JsonValue::null());
    builder.key("y");
    builder.add(JsonValue::floating(2.5));
    // The second "x" replaces null in place, so the expected text keeps x before y, now holding
    // "later".
    builder.key("x");
    builder.add_text("later");
    builder.close(true);
    builder.close(false);
    // finish consumes the builder, hence the std::move.
    const JsonDocument document = std::move(builder).finish();

    const std::string expected = R"({"list":[1,"two",{},[]],"big":{"a":true,"b":true,"c":true,"d":true,)"
                                 R"("e":false,"f":false,"g":false,"h":false,"i":false,"j":false},)"
                                 R"("twice":{"x":"later","y":2.5}})";
    EXPECT_EQ(json_text(document, FloatForm::RoundTrip), expected);
    // The built document must equal what the reader makes of the expected text.
    EXPECT_TRUE(json_equal(document, *parse_json(expected).take_document()));
    ASSERT_NE(document.find("big"), nullptr);
    EXPECT_EQ(document.find("big")->find("j")->as_bool(), false);
    EXPECT_EQ(document.find("list")->as_array()[1].as_string().data(), two.data());
    EXPECT_GT(document.arena_bytes(), 0u);

    // A document may be a lone scalar with no container opened.
    JsonDocumentBuilder scalar;
    scalar.add(JsonValue::integer(7));
    EXPECT_EQ(json_text(std::move(scalar).finish(), FloatForm::RoundTrip), "7");
    // An owned String would be a block the arena never frees.
    JsonDocumentBuilder refusing;
    // add refuses a String value that owns its text and throws InternalError; texts go in through
    // add_text.
    EXPECT_THROW(refusing.add(JsonValue::string("owned")), InternalError);
}

// A converted value of several MB outgrows the arena's doubling chunks and goes on in reserved
// space; every block written before and after the switch reads back, and the trimmed rest is gone.
TEST(JsonDocumentBuilder, LargeDocumentsKeepEveryBlock) {
    // names must outlive the document, because add_text keeps views of these strings.
    std::vector<std::string> names;
    for (int i = 0; i < 40000; ++i) names.push_back(std::to_string(i * 7));
    JsonDocumentBuilder builder;
    std::string expected = "[";
    builder.open_array();
    for (int i = 0; i < 40000; ++i) {
        builder.open_object();
        builder.key("id");
        builder.add_text(names[i]);
        builder.key("at");
        builder.add(JsonValue::integer(i));
        builder.key("list");
        builder.open_array();
        builder.add(JsonValue::boolean(i % 2 == 0));
        builder.add(JsonValue::null());
        builder.close(false);
        builder.close(false);
        // expected is written alongside with the same members in the same order, with a comma
        // before every element except the first.
        expected.append(i == 0 ? "" : ",").append(R"({"id":")").append(names[i]).append(R"(","at":)");
        expected.append(std::to_string(i)).append(R"(,"list":[)").append(i % 2 == 0 ? "true" : "false");
        expected.append(",null]}");
    }
    builder.close(false);
    expected += "]";
    const JsonDocument document = std::move(builder).finish();
    // std::size_t{4} << 20 is 4 MiB; the arena must have grown beyond it.
    EXPECT_GT(document.arena_bytes(), std::size_t{4} << 20);
    EXPECT_EQ(json_text(document, FloatForm::RoundTrip), expected);
}

// Tables of the assessment grow through the size from which their blocks are mapped apart, keep
// their contents on every move, and such a block starts on a huge-page boundary.
TEST(LargeBlockAllocator, GrowsAcrossTheMappedSize) {
    std::vector<std::uint64_t, LargeBlockAllocator<std::uint64_t>> table;
    // count is three times large_block_from in elements, so the vector's capacity grows past the
    // mapped size.
    const std::size_t count = 3 * large_block_from / sizeof(std::uint64_t);
    // Each slot holds its index times a fixed multiplier, so a slot lost or misplaced in a move
    // shows up.
    for (std::size_t i = 0; i < count; ++i) table.push_back(i * 2654435761u);
    // Checking every 4099th slot samples contents after all the moves that growth caused.
    for (std::size_t i = 0; i < count; i += 4099) ASSERT_EQ(table[i], i * 2654435761u);
    // std::size_t{2} << 20 is 2 MiB; the data pointer must be a multiple of it.
    EXPECT_EQ(reinterpret_cast<std::uintptr_t>(table.data()) % (std::size_t{2} << 20), 0u);
    // The copy is checked after the original has cleared and shrunk, so the copy cannot be relying
    // on the original's block.
    std::vector<std::uint64_t, LargeBlockAllocator<std::uint64_t>> copy = table;
    table.clear();
    table.shrink_to_fit();
    EXPECT_EQ(copy.back(), (count - 1) * 2654435761u);
}

using testing_support::megabytes;
using testing_support::RefusedMappings;

// A doubling arena refused the space it would go on in reserves less, or none
// and goes on in ordinary chunks; every block reads back either way.
TEST(JsonDocumentBuilder, ShortAddressSpaceKeepsEveryBlock) {
    // Each rule refuses mappings above a length, first 20 MB and then 5 MB, so the arena has to
    // reserve less or fall back to ordinary chunks.
    const detail::MappingRefusal refusals[] = {
        [](std::size_t length) { return length > 20 * megabytes; },
        [](std::size_t length) { return length > 5 * megabytes; },
    };
    for (const detail::MappingRefusal refuse : refusals) {
        RefusedMappings refused(refuse);
        // Each rule gets a fresh builder and its own expected text.
        JsonDocumentBuilder builder;
        std::string expected = "[";
        builder.open_array();
        for (int i = 0; i < 100000; ++i) {
            builder.open_object();
            builder.key("at");
            builder.add(JsonValue::integer(i));
            builder.key("list");
            builder.open_array();
            builder.add(JsonValue::boolean(i % 2 == 0));
            builder.close(false);
            builder.close(false);
            expected.append(i == 0 ? "" : ",").append(R"({"at":)").append(std::to_string(i));
            expected.append(R"(,"list":[)").append(i % 2 == 0 ? "true" : "false").append("]}");
        }
        builder.close(false);
        expected += "]";
        const JsonDocument document = std::move(builder).finish();
        // More than 8 MB of arena shows growth carried on past the 5 MB refusal.
        EXPECT_GT(document.arena_bytes(), 8 * megabytes);
        EXPECT_EQ(json_text(document, FloatForm::RoundTrip), expected);
    }
}

// A table refused a block of its own fails as out of memory and keeps what it
// held; a block refused its huge-page boundary starts off one.
TEST(LargeBlockAllocator, ShortAddressSpace) {
    // Mappings over 5 MB fail, so growth toward 8 M eight-byte elements has to be refused at some
    // point.
    RefusedMappings refused([](std::size_t length) { return length > 5 * megabytes; });
    std::vector<std::uint64_t, LargeBlockAllocator<std::uint64_t>> table;
    std::size_t pushed = 0;
    // push_back is expected to throw std::bad_alloc once a block is refused; the empty catch ends
    // the loop, leaving pushed as the count of stored elements.
    try {
        for (; pushed < 8 * megabytes; ++pushed) table.push_back(pushed * 2654435761u);
    } catch (const std::bad_alloc&) {
    }
    ASSERT_LT(pushed, 8 * megabytes);
    // Capacity reached at least 4 MB before the refusal; std::vector leaves its contents unchanged
    // when push_back fails, so every element pushed so far reads back.
    EXPECT_GE(table.capacity() * sizeof(std::uint64_t), 4 * megabytes);
    ASSERT_EQ(table.size(), pushed);
    for (std::size_t i = 0; i < pushed; ++i) ASSERT_EQ(table[i], i * 2654435761u);
}

TEST(JsonEqual, Table) {
    struct Case {
        const char* name;
        JsonValue a;
        JsonValue b;
        bool equal;
    };
    std::vector<Case> cases;
    cases.push_back({"null", JsonValue(), JsonValue(), true});
    cases.push_back({"bools", JsonValue::boolean(true), JsonValue::boolean(false), false});
    // Integer 1 and Float 1.0 are unequal here, unlike compare_numbers below, which orders them
    // Equal.
    cases.push_back({"integer against float", I(1), F(1.0), false});
    // -0.0 and 0.0 compare equal.
    cases.push_back({"signed zeros", F(-0.0), F(0.0), true});
    cases.push_back({"null against false", JsonValue(), JsonValue::boolean(false), false});
    cases.push_back({"strings", S("ab"), S("ab"), true});
    cases.push_back({"string bytes", S(std::string("a\0b", 3)), S(std::string("a\0c", 3)), false});
    cases.push_back({"nested integer against float", arr({I(1)}), arr({F(1.0)}), false});
    cases.push_back({"array lengths", arr({I(1)}), arr({I(1), I(1)}), false});
    cases.push_back({"empty arrays", arr({}), arr({}), true});
    cases.push_back({"empty objects", JsonValue::object(), JsonValue::object(), true});
    cases.push_back({"empty array against empty object", arr({}), JsonValue::object(), false});
    // Object equality ignores member order.
    cases.push_back({"member order ignored", obj({{"a", I(1)}, {"b", arr({S("x")})}}),
                     obj({{"b", arr({S("x")})}, {"a", I(1)}}), true});
    cases.push_back({"object sizes", obj({{"a", I(1)}}), obj({{"a", I(1)}, {"b", I(2)}}), false});
    cases.push_back({"object keys", obj({{"a", I(1)}}), obj({{"b", I(1)}}), false});
    cases.push_back({"deep difference", obj({{"a", arr({obj({{"x", F(1.5)}})})}}),
                     obj({{"a", arr({obj({{"x", F(2.5)}})})}}), false});
    // Each case runs both ways, so equality must be symmetric.
    for (const Case& c : cases) {
        EXPECT_EQ(json_equal(c.a, c.b), c.equal) << c.name;
        EXPECT_EQ(json_equal(c.b, c.a), c.equal) << c.name << " (swapped)";
    }
}

// 200000 alternating levels would exhaust the stack if comparing, copying or freeing went down the
// tree by recursion.
TEST(JsonValue, DeepTreesCompareCopyAndFreeWithoutRecursion) {
    constexpr int depth = 200000;
    auto build = [](std::int64_t leaf) {
        JsonValue root = arr({I(leaf)});
        JsonValue* cursor = &root;
        for (int i = 0; i < depth; ++i) {
            // Even steps append an empty object to the current array and descend into it; odd
            // steps set "k" to a one-element array and descend into that array.
            if (i % 2 == 0) {
                cursor->as_array().push_back(JsonValue::object());
                cursor = &cursor->as_array().back();
            } else {
                cursor->as_object().set("k", arr({S("x")}));
                cursor = cursor->as_object().get("k");
            }
        }
        return root;
    };
    JsonValue a = build(1);
    JsonValue b = build(1);
    // c differs from a only in the root array's first element, the leaf passed to build.
    JsonValue c = build(2);
    EXPECT_TRUE(json_equal(a, b));
    EXPECT_FALSE(json_equal(a, c));
    JsonValue copy = a;
    EXPECT_TRUE(json_equal(copy, a));
    // Assigning over a deep copy also frees its old tree.
    copy = c;
    EXPECT_TRUE(json_equal(copy, c));
}

TEST(JsonValue, MoveAssignFromOwnChild) {
    // Each assignment moves from a child of the value being assigned to, so the child must be
    // taken before the old contents are freed; the long text keeps the string on the heap.
    JsonValue value = arr({obj({{"a", S("a long text that lives on the heap")}}), I(2)});
    value = std::move(value.as_array()[0]);
    ASSERT_TRUE(value.is_object());
    EXPECT_EQ(*value.find_string("a"), "a long text that lives on the heap");
    // get returns a pointer, and [0] is the string value under "a".
    value = std::move(value.as_object().get("a")[0]);
    EXPECT_EQ(value.as_string(), "a long text that lives on the heap");
}

TEST(JsonValue, MovedFromValuesAreNull) {
    // Both move construction and move assignment leave the source null.
    JsonValue object = obj({{"a", I(1)}});
    JsonValue taken = std::move(object);
    EXPECT_TRUE(object.is_null());  // NOLINT(bugprone-use-after-move)
    EXPECT_EQ(taken.find("a")->as_integer(), 1);
    JsonValue text = S("a text long enough to need the heap");
    JsonValue moved;
    moved = std::move(text);
    EXPECT_TRUE(text.is_null());  // NOLINT(bugprone-use-after-move)
    // A copy of the moved-from value is null as well.
    EXPECT_TRUE(json_equal(JsonValue(text), JsonValue()));
}

TEST(JsonValue, CopiesAreDeepAndAccessorsCheckTheKind) {
    JsonValue original = obj({{"list", arr({I(1), F(2.5), S("s"), JsonValue::boolean(true), JsonValue()})}});
    // Copying is deep: pushing onto the copy's list leaves the original's five elements.
    JsonValue copy = original;
    copy.as_object().get("list")->as_array().push_back(I(9));
    EXPECT_EQ(original.find("list")->as_array().size(), 5u);
    EXPECT_EQ(copy.find("list")->as_array().size(), 6u);
    EXPECT_TRUE(json_equal(copy.find("list")->as_array()[1], F(2.5)));
    // Accessors throw std::bad_variant_access on the wrong kind rather than converting.
    EXPECT_THROW(original.as_array(), std::bad_variant_access);
    EXPECT_THROW(I(1).as_float(), std::bad_variant_access);
}

TEST(CompareNumbers, Table) {
    // 2^53, the point past which not every integer has an exact double.
    const double two53 = 9007199254740992.0;
    struct Case {
        Number left;
        Number right;
        Ordering expected;
    };
    const Number imin = Number::from_integer(std::numeric_limits<std::int64_t>::min());
    const Number imax = Number::from_integer(std::numeric_limits<std::int64_t>::max());
    // Mixed comparisons are exact: 2^53 + 1 is Greater than the float 2^53 even though converting
    // it to double would round to equal, and the int64 maximum is Less than 2^63.
    const std::vector<Case> cases = {
        {Number::from_integer(1), Number::from_float(1.0), Ordering::Equal},
        {Number::from_integer(9007199254740993), Number::from_float(two53), Ordering::Greater},
        {imax, Number::from_float(9223372036854775808.0), Ordering::Less},
        {Number::from_float(-9223372036854775808.0), imin, Ordering::Equal},
        {imin, Number::from_float(-9223372036854777856.0), Ordering::Greater},
        {Number::from_float(2.5), Number::from_integer(2), Ordering::Greater},
        {Number::from_float(2.5), Number::from_integer(3), Ordering::Less},
        {Number::from_integer(-1), Number::from_float(-1.5), Ordering::Greater},
        {Number::from_integer(-1), Number::from_float(-0.5), Ordering::Less},
        {Number::from_integer(0), Number::from_float(-0.0), Ordering::Equal},
        {Number::from_integer(0), Number::from_float(5e-324), Ordering::Less},
        {Number::from_integer(3), Number::from_integer(-7), Ordering::Greater},
        {imin, imax, Ordering::Less},
        {Number::from_float(-0.0), Number::from_float(0.0), Ordering::Equal},
        {Number::from_float(1e308), Number::from_float(-1e308), Ordering::Greater},
    };
    // Reversal negates the Ordering's underlying value, so swapping the sides must flip Less and
    // Greater and keep Equal.
    auto reverse = [](Ordering o) { return static_cast<Ordering>(-static_cast<int>(o)); };
    for (std::size_t i = 0; i < cases.size(); ++i) {
        EXPECT_EQ(compare_numbers(cases[i].left, cases[i].right), cases[i].expected) << "case " << i;
        EXPECT_EQ(compare_numbers(cases[i].right, cases[i].left), reverse(cases[i].expected)) << "case " << i;
    }
}

// NaN on either side throws InternalError instead of giving an ordering.
TEST(CompareNumbers, NanIsAnInternalError) {
    const Number nan = Number::from_float(std::nan(""));
    EXPECT_THROW(compare_numbers(nan, Number::from_float(1.0)), InternalError);
    EXPECT_THROW(compare_numbers(Number::from_integer(1), nan), InternalError);
}

TEST(NumberFromJson, KeepsTheVariant) {
    // from_json keeps Integer and Float apart and gives no Number for a string.
    EXPECT_EQ(Number::from_json(I(1))->kind, Number::Kind::Integer);
    EXPECT_EQ(Number::from_json(F(1.0))->kind, Number::Kind::Float);
    EXPECT_FALSE(Number::from_json(S("1")).has_value());
}

TEST(ResolvePointer, Table) {
    // Keys holding "/" and "~" and the empty key exercise the ~1 and ~0 escapes and the pointer
    // "/".
    const JsonValue doc = obj({
        {"a/b", I(1)},
        {"a~b", I(2)},
        {"", I(3)},
        {"list", arr({S("x"), S("y"), S("z")})},
        {"text", S("abc")},
        {"n", I(4)},
        {"nested", obj({{"deep", arr({obj({{"k", JsonValue::boolean(true)}})})}})},
    });
    struct Case {
        const char* pointer;
        const JsonValue* expected;
    };
    const JsonArray& list = doc.find("list")->as_array();
    // "" is the whole document and "list" without a leading slash is no pointer; array tokens must
    // be plain decimal with no leading zero, sign, space or "-", and indices past the end or
    // beyond 64 bits resolve to nothing, as does stepping into a string or an integer.
    const Case cases[] = {
        {"", &doc},
        {"list", nullptr},
        {"/a~1b", doc.find("a/b")},
        {"/a~0b", doc.find("a~b")},
        {"/a~2", nullptr},
        {"/a~", nullptr},
        {"/", doc.find("")},
        {"/list/0", &list[0]},
        {"/list/2", &list[2]},
        {"/list/3", nullptr},
        {"/list/00", nullptr},
        {"/list/01", nullptr},
        {"/list/-", nullptr},
        {"/list/-1", nullptr},
        {"/list/+1", nullptr},
        {"/list/ 1", nullptr},
        {"/list/", nullptr},
        {"/list/18446744073709551617", nullptr},
        {"/list/99999999999999999999", nullptr},
        {"/text/x", nullptr},
        {"/n/x", nullptr},
        {"/missing", nullptr},
        {"/nested/deep/0/k", &doc.find("nested")->find("deep")->as_array()[0].as_object().get("k")[0]},
        {"/nested/deep/0/k/", nullptr},
    };
    for (const Case& c : cases) EXPECT_EQ(resolve_pointer(doc, c.pointer), c.expected) << c.pointer;

    const JsonValue three = arr({I(0), I(1), I(2)});
    // On an array, "/" asks for the empty token, which is no index.
    EXPECT_EQ(resolve_pointer(three, "/"), nullptr);
    const JsonValue empty_key = obj({{"", obj({{"", I(7)}})}});
    // "//" takes two steps, each through the empty key.
    EXPECT_EQ(resolve_pointer(empty_key, "//")->as_integer(), 7);
}

TEST(UnescapePointerToken, Table) {
    struct Case {
        const char* token;
        std::optional<std::string> expected;
    };
    // "~01" gives "~1" and "~10" gives "/0": each escape is replaced once, left to right; a "~"
    // not followed by 0 or 1 gives nullopt.
    const Case cases[] = {
        {"plain", "plain"}, {"", ""},         {"~01", "~1"}, {"~10", "/0"},
        {"~0~1", "~/"},     {"~", std::nullopt}, {"a~b", std::nullopt}, {"a~", std::nullopt},
    };
    for (const Case& c : cases) EXPECT_EQ(unescape_pointer_token(c.token), c.expected) << c.token;
}

TEST(ChildPointer, Table) {
    struct Case {
        const char* parent;
        const char* token;
        const char* expected;
    };
    // child_pointer writes "~" as ~0 and "/" as ~1, so the token "~1" becomes "~01"; an empty
    // parent gives a top-level pointer and an empty token a trailing "/".
    const Case cases[] = {
        {"", "nodes", "/nodes"},
        {"/inputs", "a/b~c", "/inputs/a~1b~0c"},
        {"/nodes", "", "/nodes/"},
        {"/nodes", "10", "/nodes/10"},
        {"/x", "~1", "/x/~01"},
    };
    for (const Case& c : cases) EXPECT_EQ(child_pointer(c.parent, c.token), c.expected) << c.token;
}

TEST(IsValidPointer, Table) {
    struct Case {
        const char* pointer;
        bool allow_empty;
        bool valid;
    };
    // The empty pointer is valid only with allow_empty; otherwise a pointer must start with "/"
    // and each "~" must be followed by 0 or 1; "-" and "00" pass here, though resolve_pointer
    // rejects them as indices.
    const Case cases[] = {
        {"", true, true},       {"", false, false},      {"/", false, true},    {"//", false, true},
        {"a/b", true, false},   {"/a~0", false, true},   {"/a~1b", false, true}, {"/a~2", false, false},
        {"/a~", false, false},  {"/~~0", false, false},  {"/-/00", false, true},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(is_valid_pointer(c.pointer, c.allow_empty), c.valid) << c.pointer << " " << c.allow_empty;
    }
}

}  // namespace
}  // namespace tovik
