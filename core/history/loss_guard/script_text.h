// Text functions that behave as a page's script does.
//
// WriteValue/WriteString give exactly the bytes JSON.stringify gives for the
// same data: no spaces, object members in script key order (array-index keys
// ascending, then the others as added), only " \ and characters below U+0020
// escaped (U+2028, U+2029, DEL, < > & / as themselves), each byte that is not
// UTF-8 as U+FFFD. Lengths are UTF-16 code units, white space is what a
// script's trim removes, JsLess is a script's < on texts and JsLower its
// language-independent toLowerCase.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "core/data/values/value.h"

namespace fernwick::dataguard {

// Appends the script-compatible JSON text of v (missing values as null).
void WriteValue(std::string* out, const dataapi::Value& v);
// Appends text as a JSON string literal the way JSON.stringify quotes it.
void WriteString(std::string* out, std::string_view text);
// The script-compatible JSON text of v.
std::string ScriptJSON(const dataapi::Value& v);
// A number as JSON.stringify writes it (kept text unchanged, NaN as null).
std::string NumberJSON(const dataapi::Number& n);

// True for a character that a script's trim removes.
bool IsJSSpace(char32_t c);
// text without script white space at both ends.
std::string_view JsTrim(std::string_view text);
// The number of UTF-16 code units of text (a bad byte counts as one).
size_t UTF16Len(std::string_view text);
// A script's a < b on texts: UTF-16 code units compared one by one.
bool JsLess(std::string_view a, std::string_view b);

// True for letters of the categories Lu, Ll and Lt.
bool IsCased(char32_t c);
// True for the case-ignorable characters of a script's final-sigma rule.
bool IsCaseIgnorable(char32_t c);
// A script's toLowerCase (dotted capital I to two characters, final sigma).
std::string JsLower(std::string_view text);
// Whether the capital sigma at chars[pos] ends a word.
bool FinalSigma(std::u32string_view chars, size_t pos);

// The characters of text, each byte that is not UTF-8 as U+FFFD.
std::u32string DecodeChars(std::string_view text);

}  // namespace fernwick::dataguard
