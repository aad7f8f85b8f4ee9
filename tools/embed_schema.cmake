# Writes a C++ source that holds the bytes of INPUT as structural_schema_text().
file(READ ${INPUT} schema_hex HEX)
string(LENGTH "${schema_hex}" hex_length)
math(EXPR byte_count "${hex_length} / 2")
string(REGEX REPLACE "([0-9a-f][0-9a-f])" "'\\\\x\\1'," schema_bytes "${schema_hex}")
file(WRITE ${OUTPUT}
"// Generated from core/assessment/structural_schema.json at build time; do not edit.\n"
"#include \"core/assessment/schema_text.hpp\"\n"
"namespace tovik {\n"
"namespace { constexpr char kSchemaBytes[] = {${schema_bytes} 0}; }\n"
"std::string_view structural_schema_text() { return std::string_view(kSchemaBytes, ${byte_count}); }\n"
"}  // namespace tovik\n")
