// A small, forgiving JavaScript tokenizer and the scans built on it: the
// module specifiers an inline script imports, and the target addresses of
// an import map. Strings, template literals, comments and regular
// expressions are recognised just well enough that their contents are never
// taken for code. Nothing fails: a text the tokenizer cannot follow gives
// fewer results and clean = false. Every scan is one pass over its input.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace fernwick::codeset {

enum class TokKind : unsigned char { kName, kString, kTemplate, kRegexp, kPunct };

struct Token {
  TokKind kind;
  std::string val;         // name: raw bytes; string/template: decoded; punct: itself
  bool stmt_close = false;  // a ")" that closed the head of if/for/with/while
};

struct Tokens {
  std::vector<Token> tokens;
  bool clean = true;
};
Tokens TokenizeJS(std::string_view text);

struct Specifiers {
  std::vector<std::string> specifiers;
  bool clean = true;
};
// The specifiers of imports and re-exports in order; with module false only
// dynamic imports.
Specifiers ScanModuleSpecifiers(std::string_view text, bool module);

// The target addresses of an import map ("imports" and "scopes"), in order.
std::vector<std::string> ScanImportMapSources(std::string_view text);

}  // namespace fernwick::codeset
