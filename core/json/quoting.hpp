#pragma once
// The quoting form used by messages, run-failure texts and representations:
// between double quotes, with backslash escapes for quotes, backslashes,
// \n \r \t \0, and \u{hex} for every other character that is not printable.
#include <string>
#include <string_view>

namespace tovik {

std::string quote_text(std::string_view text);

}  // namespace tovik
