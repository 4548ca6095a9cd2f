// The relaxed rules syntax: JSON in which keys and text values may be bare
// words or single-quoted, and a comma may trail before "}" or "]".
//
// A bare word runs to the first ",", "{", "}" or ":" (a ":" followed by a
// pseudo-class name such as "first" or "nth-child" stays in the word), takes
// a bracketed attribute test whole, and is not trimmed. A "[" whose next
// non-space character is a letter or "_" begins a bare word (a selector such
// as [data-id]); any other "[" opens a list. Every strict JSON text reads the
// same in both syntaxes.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "core/data/values/value.h"
#include "lib/base/error.h"

namespace fernwick::dataapi {

// One token of the relaxed syntax.
struct RulesToken {
  std::string typ;    // "{", "}", "[", "]", ":", ",", STRING, NUMBER, BOOLEAN, IDENTIFIER, SELECTOR
  std::string value;  // the text (a quoted string: between the quotes, escapes as written)
  bool quoted = false;
  char source_quote = 0;  // '"' or '\'' for a quoted string
};

// Reads rules in strict JSON or the relaxed syntax; a failure is a
// RulesParseError "Invalid extraction rules syntax: " + the reader's error.
base::Result<Value> ParseRelaxed(std::string_view text);

// Splits relaxed rules text into tokens.
std::vector<RulesToken> TokenizeRules(std::string_view text);
// Writes tokens as JSON text (see the file comment).
std::string TokensToJSON(const std::vector<RulesToken>& tokens);

}  // namespace fernwick::dataapi
