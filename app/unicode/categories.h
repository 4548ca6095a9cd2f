// The general categories the cleaning of page text and the rule sets ask
// about, for one scalar.
#pragma once

namespace fernwick::app::unicode {

// Whether c is of the general category Control (Cc).
bool IsControl(char32_t c);
// Whether c is of the general category Format (Cf).
bool IsFormat(char32_t c);
// Whether c is white space or a line end: categories Zs, Zl and Zp,
// U+0009-U+000D and U+0085.
bool IsWhiteSpaceOrNewline(char32_t c);

}  // namespace fernwick::app::unicode
