// Page JSON: the relaxed reader of live page values and their canonical form.
//
// Page scripts write live values as strict JSON or in the looser style of
// script object literals: single-quoted strings, unquoted keys, comments and
// trailing commas. The relaxed reader rewrites such text into compact strict
// JSON and reads it with the page data engine's strict reader.
//
// The canonical form is byte-exact: no white space, object keys in UTF-16
// code-unit order, strings with only " \ and control characters escaped
// (\b \t \n \f \r short, others \u00xx; invalid UTF-8 bytes as U+FFFD), numbers
// as the shortest round-trip decimal (plain for magnitudes in [1e-6, 1e21),
// else d[.ddd]e±x), -0 as 0, NaN and infinities as null. A page editor that
// hashes the same values must produce the same bytes.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "core/data/values/value.h"
#include "lib/base/error.h"

namespace fernwick::pageadmission {

// Reads a live page tag's text: strict JSON first, else the relaxed rewrite.
base::Result<dataapi::Value> ParsePageJSON(std::string_view text);
// The text rewritten as compact strict JSON; errors name the 0-based byte
// offset of the offending token ("unterminated page JSON string at %d",
// "unexpected page JSON character at %d", "invalid page JSON token at %d").
base::Result<std::string> RelaxedPageJSON(std::string_view text);
// The offset of the next token at or after pos, past white space and
// comments; text.size() at the end.
size_t NextPageToken(std::string_view text, size_t pos);

// The canonical bytes of a value.
base::Result<std::string> Canonical(const dataapi::Value& v);
// The canonical JSON string of s, quotes included.
std::string CanonicalString(std::string_view s);
// Whether a sorts before b by UTF-16 code units (invalid bytes as U+FFFD).
bool Utf16Less(std::string_view a, std::string_view b);

}  // namespace fernwick::pageadmission
