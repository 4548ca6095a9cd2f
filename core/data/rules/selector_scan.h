// Lexical reading of selector text for the selector gate.
//
// Escapes: a backslash and 1-6 hex digits with at most one following white
// space character (tab, LF, FF, CR, space), or a backslash and any one
// character. Quoted strings end at the next unescaped same quote (or the end
// of the range). Identifiers are runs of "-", "_", ASCII letters, digits,
// bytes >= 0x80 and escapes. ScanSelector finds, per top-level comma group,
// every pseudo-class and attribute test, nested ones (inside selector-list
// arguments such as :not()) following the token that holds them.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace fernwick::dataapi {

// A pseudo-class or pseudo-element as written.
struct PseudoToken {
  std::string name;      // escapes resolved, ASCII lower case
  std::string raw_name;  // as written
  int colons = 1;
  std::string arg;       // between the parentheses
  bool has_arg = false;
  size_t start = 0;      // the first colon
  size_t end = 0;        // after ")" or after the name
  int depth = 0;         // 0 at the top level
};

// An attribute test as written.
struct AttrToken {
  std::string name;      // escapes resolved, ASCII lower case, namespace prefix dropped
  std::string raw_name;
  std::string op;        // "" (presence), "=", "~=", "|=", "^=", "$=", "*=", "#=", "!="
  std::string value;     // escapes resolved, quotes removed
  std::string flag;      // ASCII lower case
  size_t start = 0;      // "["
  size_t close_at = 0;   // the closing "]"
  size_t end = 0;        // after "]"
  int depth = 0;
  bool terminated = false;
  bool unknown_op = false;
};

// What one top-level comma group holds.
struct GroupScan {
  size_t start = 0, end = 0;
  std::vector<PseudoToken> pseudos;
  std::vector<AttrToken> attrs;
};

// The byte length of the escape at i (s[i] is a backslash).
size_t EscapeLen(std::string_view s, size_t i);
// The position after the quoted string that starts at i, at most end.
size_t SkipString(std::string_view s, size_t i, size_t end);
// The identifier at i (raw) and the position after it.
struct Ident {
  std::string raw;
  size_t end;
};
Ident ReadIdent(std::string_view s, size_t i, size_t end);
// The identifier or string text with escapes resolved.
std::string UnescapeIdent(std::string_view raw);
// The position of the ")" that closes the "(" at open, or end.
size_t MatchParen(std::string_view s, size_t open, size_t end);
// True when "/*" stands outside quoted strings.
bool ContainsComment(std::string_view s);
// The [start, end) ranges of the top-level comma groups (at least one).
std::vector<std::pair<size_t, size_t>> SplitTopLevelCommas(std::string_view s);
// The groups of the selector with their tokens.
std::vector<GroupScan> ScanSelector(std::string_view s);

// True for tab, LF, FF, CR and space.
inline bool IsCssSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f'; }

}  // namespace fernwick::dataapi
