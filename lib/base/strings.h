// String helpers with the semantics of Go's strings package.
//
// Results are owned strings (never views into the argument). Space is
// Unicode white space as Go's unicode.IsSpace sees it; case changes and
// EqualFold work on ASCII letters only, other bytes pass unchanged.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace base {

// s without leading and trailing white space.
// Whether r is white space (as Go's unicode.IsSpace).
bool IsSpaceRune(char32_t r);
std::string TrimSpace(std::string_view s);
// s without its leading white space.
std::string TrimLeftSpace(std::string_view s);
// s without leading and trailing runes that occur in cutset.
std::string Trim(std::string_view s, std::string_view cutset);
std::string TrimLeft(std::string_view s, std::string_view cutset);
std::string TrimRight(std::string_view s, std::string_view cutset);
// s without prefix / suffix when it has it, else s.
std::string TrimPrefix(std::string_view s, std::string_view prefix);
std::string TrimSuffix(std::string_view s, std::string_view suffix);
// The pieces between each sep; an empty sep splits after each UTF-8 sequence.
// Split("", ",") is {""}.
std::vector<std::string> Split(std::string_view s, std::string_view sep);
// At most n pieces (the last holds the rest); n == 0 gives {}, n < 0 all.
std::vector<std::string> SplitN(std::string_view s, std::string_view sep, int n);
// The runs of non-space runes.
std::vector<std::string> Fields(std::string_view s);
// True for a UUID written in lower case: 8-4-4-4-12 digits 0-9 and a-f.
bool IsLowerUUID(std::string_view s);
bool HasPrefix(std::string_view s, std::string_view prefix);
bool HasSuffix(std::string_view s, std::string_view suffix);
bool Contains(std::string_view s, std::string_view sub);
// s with every non-overlapping old replaced by new_s (an empty old matches
// before each rune and at the end).
std::string ReplaceAll(std::string_view s, std::string_view old, std::string_view new_s);
// Like ReplaceAll, but at most n replacements (n < 0: all).
std::string Replace(std::string_view s, std::string_view old, std::string_view new_s, int n);
// The elements with sep between them.
std::string Join(const std::vector<std::string>& elems, std::string_view sep);
// ASCII letters changed in case.
std::string ToLower(std::string_view s);
std::string ToUpper(std::string_view s);
// Equal under ASCII case folding.
bool EqualFold(std::string_view a, std::string_view b);

struct CutResult {
  std::string before;
  std::string after;
  bool found = false;
};
// Splits around the first sep: found false gives {s, "", false}.
CutResult Cut(std::string_view s, std::string_view sep);

// s with the five markup characters written as entities ("&amp;",
// "&#39;", "&lt;", "&gt;", "&#34;"), safe in element text and in an
// attribute value of either quote.
std::string EscapeHTML(std::string_view s);

}  // namespace base
