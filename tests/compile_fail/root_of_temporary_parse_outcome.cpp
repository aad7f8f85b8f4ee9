// Must not compile: a view into the document of a temporary outcome would outlive the blocks it
// points into, which die with the outcome at the end of the statement. Built with
// TOVIK_SPELLED_AS_A_COPY the outcome is named first and outlives the view, and it compiles.
#include <string>
#include <string_view>

#include "core/json/reader.hpp"

bool root_is_object(std::string_view text) {
#ifdef TOVIK_SPELLED_AS_A_COPY
    const tovik::ParseOutcome parsed = tovik::parse_json(std::string(text));
    const tovik::JsonValue& root = parsed.document()->root();
#else
    const tovik::JsonValue& root = tovik::parse_json(std::string(text)).document()->root();
#endif
    return root.is_object();
}
