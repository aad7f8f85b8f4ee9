/*
 * Pins the exact text returned by structural_schema_text. The text is compared with a listing
 * written using line feeds, which the test converts to CR LF. Further checks cover its byte and
 * line-ending counts, where it starts and ends, its character set, and the absence of backslashes.
 * A last test runs it through parse_json, requires no issues, and checks the order of the
 * top-level members and of the $defs entries. That order is read through keys_of, so it also
 * depends on as_object yielding members in document order.
 */
#include <algorithm>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

#include "core/assessment/schema_text.hpp"
#include "core/json/reader.hpp"

namespace tovik {
namespace {

std::vector<std::string> keys_of(const JsonValue& object) {
    // Requires an object value, since as_object is called unconditionally. Names are collected in
    // the order the object is iterated.
    std::vector<std::string> keys;
    for (const auto& member : object.as_object()) keys.emplace_back(member.first);
    return keys;
}

// The whole stored text, written here with line feeds; the stored form ends every line with CR LF.
// Member order inside every definition and which objects spread over lines are pinned here.
constexpr std::string_view kExpectedSchema = R"schema({
  "$schema": "https://json-schema.org/draft/2020-12/schema",
  "title": "Tovik routing specification",
  "description": "Structural schema for a Tovik V1 routing graph. Semantic graph rules are enforced by Assessor.",
  "type": "object",
  "additionalProperties": false,
  "required": ["entry", "output", "nodes"],
  "properties": {
    "entry": {"$ref": "#/$defs/identifier"},
    "output": {"$ref": "#/$defs/identifier"},
    "nodes": {
      "type": "array",
      "minItems": 1,
      "items": {"$ref": "#/$defs/node"}
    }
  },
  "$defs": {
    "identifier": {
      "type": "string",
      "pattern": "^[A-Za-z][A-Za-z0-9._-]*$",
      "not": {"const": "GWALL"}
    },
    "taskName": {
      "type": "string",
      "pattern": "^[A-Za-z][A-Za-z0-9._-]*$"
    },
    "sourcePointer": {
      "type": "string",
      "pattern": "^(?:/(?:[^~/]|~[01])*)*$"
    },
    "targetPointer": {
      "type": "string",
      "pattern": "^/(?:[^~/]|~[01])*(?:/(?:[^~/]|~[01])*)*$"
    },
    "node": {
      "oneOf": [
        {"$ref": "#/$defs/taskNode"},
        {"$ref": "#/$defs/mapNode"},
        {"$ref": "#/$defs/deterministicGateNode"},
        {"$ref": "#/$defs/randomisedGateNode"},
        {"$ref": "#/$defs/fanOutNode"},
        {"$ref": "#/$defs/convergeNode"},
        {"$ref": "#/$defs/raiseErrorNode"}
      ]
    },
    "taskNode": {
      "type": "object",
      "additionalProperties": false,
      "required": ["id", "type", "task"],
      "properties": {
        "id": {"$ref": "#/$defs/identifier"},
        "type": {"const": "task"},
        "task": {"$ref": "#/$defs/taskName"},
        "next": {"$ref": "#/$defs/identifier"}
      }
    },
    "mapping": {
      "type": "object",
      "additionalProperties": false,
      "required": ["target", "type"],
      "properties": {
        "target": {"$ref": "#/$defs/targetPointer"},
        "path-to-source": {"$ref": "#/$defs/sourcePointer"},
        "default": true,
        "type": {
          "enum": ["object", "array", "string", "number", "integer", "boolean", "null"]
        }
      },
      "anyOf": [
        {"required": ["path-to-source"]},
        {"required": ["default"]}
      ]
    },
    "mapNode": {
      "type": "object",
      "additionalProperties": false,
      "required": ["id", "type", "mappings"],
      "properties": {
        "id": {"$ref": "#/$defs/identifier"},
        "type": {"const": "map-schema"},
        "mappings": {
          "type": "array",
          "minItems": 1,
          "items": {"$ref": "#/$defs/mapping"}
        },
        "next": {"$ref": "#/$defs/identifier"}
      }
    },
    "scalar": {
      "type": ["string", "number", "boolean", "null"]
    },
    "eqCase": {
      "type": "object",
      "additionalProperties": false,
      "required": ["operator", "value", "target"],
      "properties": {
        "operator": {"const": "eq"},
        "value": {"$ref": "#/$defs/scalar"},
        "target": {"$ref": "#/$defs/identifier"}
      }
    },
    "numericCase": {
      "type": "object",
      "additionalProperties": false,
      "required": ["operator", "value", "target"],
      "properties": {
        "operator": {"enum": ["lt", "le", "ge", "gt"]},
        "value": {"type": "number"},
        "target": {"$ref": "#/$defs/identifier"}
      }
    },
    "rangeCase": {
      "type": "object",
      "additionalProperties": false,
      "required": ["operator", "lower", "upper", "target"],
      "properties": {
        "operator": {"const": "in_range"},
        "lower": {"type": "number"},
        "upper": {"type": "number"},
        "target": {"$ref": "#/$defs/identifier"}
      }
    },
    "setCase": {
      "type": "object",
      "additionalProperties": false,
      "required": ["operator", "values", "target"],
      "properties": {
        "operator": {"const": "in_set"},
        "values": {
          "type": "array",
          "minItems": 1,
          "uniqueItems": true,
          "items": {"type": "string"}
        },
        "target": {"$ref": "#/$defs/identifier"}
      }
    },
    "otherwiseCase": {
      "type": "object",
      "additionalProperties": false,
      "required": ["operator", "target"],
      "properties": {
        "operator": {"const": "otherwise"},
        "target": {"$ref": "#/$defs/identifier"}
      }
    },
    "deterministicCase": {
      "oneOf": [
        {"$ref": "#/$defs/eqCase"},
        {"$ref": "#/$defs/numericCase"},
        {"$ref": "#/$defs/rangeCase"},
        {"$ref": "#/$defs/setCase"},
        {"$ref": "#/$defs/otherwiseCase"}
      ]
    },
    "deterministicGateNode": {
      "type": "object",
      "additionalProperties": false,
      "required": ["id", "type", "select", "cases"],
      "properties": {
        "id": {"$ref": "#/$defs/identifier"},
        "type": {"const": "deterministic-gate"},
        "select": {"$ref": "#/$defs/sourcePointer"},
        "cases": {
          "type": "array",
          "minItems": 2,
          "items": {"$ref": "#/$defs/deterministicCase"}
        }
      }
    },
    "weightedRoute": {
      "type": "object",
      "additionalProperties": false,
      "required": ["weight", "target"],
      "properties": {
        "weight": {"type": "number", "exclusiveMinimum": 0},
        "target": {"$ref": "#/$defs/identifier"}
      }
    },
    "randomisedGateNode": {
      "type": "object",
      "additionalProperties": false,
      "required": ["id", "type", "routes"],
      "properties": {
        "id": {"$ref": "#/$defs/identifier"},
        "type": {"const": "randomised-gate"},
        "routes": {
          "type": "array",
          "minItems": 2,
          "items": {"$ref": "#/$defs/weightedRoute"}
        }
      }
    },
    "branch": {
      "type": "object",
      "additionalProperties": false,
      "required": ["id", "target"],
      "properties": {
        "id": {"$ref": "#/$defs/identifier"},
        "target": {"$ref": "#/$defs/identifier"}
      }
    },
    "fanOutNode": {
      "type": "object",
      "additionalProperties": false,
      "required": ["id", "type", "branches"],
      "properties": {
        "id": {"$ref": "#/$defs/identifier"},
        "type": {"const": "fan-out"},
        "branches": {
          "type": "array",
          "minItems": 2,
          "items": {"$ref": "#/$defs/branch"}
        }
      }
    },
    "convergeNode": {
      "type": "object",
      "additionalProperties": false,
      "required": ["id", "type", "inputs"],
      "properties": {
        "id": {"$ref": "#/$defs/identifier"},
        "type": {"const": "converge"},
        "inputs": {
          "type": "object",
          "minProperties": 2,
          "propertyNames": {"$ref": "#/$defs/identifier"},
          "additionalProperties": {"$ref": "#/$defs/identifier"}
        },
        "next": {"$ref": "#/$defs/identifier"}
      }
    },
    "raiseErrorNode": {
      "type": "object",
      "additionalProperties": false,
      "required": ["id", "type", "message"],
      "properties": {
        "id": {"$ref": "#/$defs/identifier"},
        "type": {"const": "raise-error"},
        "message": {"type": "string", "minLength": 1}
      }
    }
  }
}
)schema";

TEST(SchemaText, IsExactlyTheExpectedDocument) {
    std::string expected;
    for (char c : kExpectedSchema) {
        // A carriage return goes before every line feed. That includes the final one after the
        // closing brace, because the raw string ends with a newline before its delimiter, so
        // expected ends with "}\r\n".
        if (c == '\n') expected += '\r';
        expected += c;
    }
    // Converting to std::string compares contents rather than pointers, and gtest prints both
    // texts on a mismatch.
    EXPECT_EQ(std::string(structural_schema_text()), expected);
}

TEST(SchemaText, HasItsStoredForm) {
    std::string_view text = structural_schema_text();
    // The 7372 bytes include the 244 carriage returns, so the listing above holds 7128 characters
    // across 244 lines.
    EXPECT_EQ(text.size(), 7372u);
    EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 244);
    EXPECT_EQ(std::count(text.begin(), text.end(), '\r'), 244);
    // Every line feed is preceded by its carriage return, the last line included.
    for (std::size_t at = text.find('\n'); at != std::string_view::npos; at = text.find('\n', at + 1)) {
        // This stops the test before text[at - 1] could read before the start when a line feed is
        // the first byte.
        ASSERT_GT(at, 0u);
        EXPECT_EQ(text[at - 1], '\r') << "at byte " << at;
    }
    EXPECT_TRUE(text.ends_with("}\r\n"));
    // The start check pins both the CR LF after the opening brace and the exact first member.
    EXPECT_TRUE(text.starts_with("{\r\n  \"$schema\": \"https://json-schema.org/draft/2020-12/schema\",\r\n"));
    EXPECT_TRUE(std::all_of(text.begin(), text.end(), [](char c) {
        // Only printable ASCII from space to tilde, plus CR and LF, is allowed. A tab (0x09) or
        // any byte above 0x7E fails the check.
        return c == '\r' || c == '\n' || (c >= ' ' && c <= '~');
    })) << "ASCII only, no tab";
    // With no backslash, no string in the text uses a JSON escape, and the regex patterns are
    // written without any.
    EXPECT_EQ(text.find('\\'), std::string_view::npos);
}

TEST(SchemaText, ParsesWithoutIssueIntoItsMembers) {
    ParseOutcome parsed = parse_json(structural_schema_text());
    // has_document is asserted before document() is dereferenced. The issues check then requires a
    // parse with no reported issues of any kind.
    ASSERT_TRUE(parsed.has_document());
    EXPECT_TRUE(parsed.issues().empty());
    const JsonValue& schema = *parsed.document();
    ASSERT_TRUE(schema.is_object());
    // All eight top-level members, in exactly the order the listing gives them.
    EXPECT_EQ(keys_of(schema), (std::vector<std::string>{"$schema", "title", "description", "type",
                                                         "additionalProperties", "required", "properties",
                                                         "$defs"}));
    const JsonValue* definitions = schema.find("$defs");
    // find returns a pointer that is null when the member is missing, so the test stops before
    // dereferencing it.
    ASSERT_NE(definitions, nullptr);
    // All twenty-two definitions in listing order. A definition added, removed or moved breaks
    // this test as well as the exact-text test.
    EXPECT_EQ(keys_of(*definitions),
              (std::vector<std::string>{"identifier", "taskName", "sourcePointer", "targetPointer", "node",
                                        "taskNode", "mapping", "mapNode", "scalar", "eqCase", "numericCase",
                                        "rangeCase", "setCase", "otherwiseCase", "deterministicCase",
                                        "deterministicGateNode", "weightedRoute", "randomisedGateNode", "branch",
                                        "fanOutNode", "convergeNode", "raiseErrorNode"}));
}

}  // namespace
}  // namespace tovik
