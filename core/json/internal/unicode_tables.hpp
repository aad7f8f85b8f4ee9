#pragma once
// Character data for the quoting form, generated from the Unicode database.

namespace tovik {

// True for code points that a quoted text writes as \u{hex}: the unprintable
// categories (Cc, Cf, Cs, Co, Cn, Zl, Zp, Zs except the ASCII space) and the
// combining marks that extend a grapheme.
bool is_escaped_code_point(char32_t code_point);

}  // namespace tovik
