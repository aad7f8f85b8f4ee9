// Must not compile: moving a document's root out would keep a view of blocks that die with the
// document. Built with TOVIK_SPELLED_AS_A_COPY the same function copies the root and compiles,
// which shows the failure comes from the move and nothing else.
#include <string>
#include <string_view>
#include <utility>

#include "core/json/reader.hpp"

tovik::JsonValue root_of(std::string_view text) {
    auto parsed = tovik::parse_json(std::string(text));
#ifdef TOVIK_SPELLED_AS_A_COPY
    return parsed.document()->root();
#else
    return std::move(parsed.document()->root());
#endif
}
