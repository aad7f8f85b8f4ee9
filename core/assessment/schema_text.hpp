#pragma once
// The stored structural JSON Schema of the format, exactly as shipped (CR LF line ends).
#include <string_view>

namespace tovik {

std::string_view structural_schema_text();

}  // namespace tovik
