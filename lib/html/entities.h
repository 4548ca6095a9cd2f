// Character references of HTML: the named table and the decoding rules a
// browser applies to text and attribute values.
//
// DecodeCharRef reads one reference at the "&" and reports how many bytes it
// took and the UTF-8 text it stands for; a "&" that starts no reference takes
// nothing. Numeric references follow the standard replacements (0, surrogates
// and values past U+10FFFF become U+FFFD; 0x80-0x9F map through the
// Windows-1252 table). Inside attribute values a named reference without ";"
// that is followed by "=" or an alphanumeric is left as written.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace html {

// One named reference: its name without "&" (with ";" when the form needs it)
// and the UTF-8 text it stands for.
struct NamedEntity {
  const char* name;
  const char* text;
};

// The full table, sorted by name in byte order.
extern const NamedEntity kNamedEntities[];
extern const size_t kNamedEntityCount;

// The text of a named reference written exactly as `name` (without "&"), or
// nullptr.
const char* LookupEntity(std::string_view name);

// Reads the reference starting at in[0] == '&'. Returns the number of bytes
// it covers (0 when the "&" starts no reference) and appends its text to out.
size_t DecodeCharRef(std::string_view in, bool in_attribute, std::string* out);

// Appends the UTF-8 form of code point cp to out.
void AppendUtf8(char32_t cp, std::string* out);

// The text with every character reference decoded, as in text content
// (in_attribute false) or an attribute value (true).
std::string DecodeEntities(std::string_view text, bool in_attribute);

}  // namespace html
