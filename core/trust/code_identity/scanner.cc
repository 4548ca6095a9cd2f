#include "core/trust/code_identity/scanner.h"

#include <algorithm>

#include "lib/base/utf8.h"
#include "lib/json/token_reader.h"

namespace fernwick::codeset {

namespace {

bool IsHex(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }
int HexVal(char c) { return c <= '9' ? c - '0' : (c | 0x20) - 'a' + 10; }
bool IsLetter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool IsDigit(char c) { return c >= '0' && c <= '9'; }
bool NamePart(char c) {
  return IsLetter(c) || IsDigit(c) || c == '_' || c == '$' || static_cast<unsigned char>(c) >= 0x80;
}

void PutRune(std::string& out, char32_t r) {
  if (r >= 0xD800 && r <= 0xDFFF) r = base::kRuneError;
  base::AppendRune(out, r);
}

// Decodes the escape whose backslash stands just before i; returns the next position.
size_t DecodeEscape(std::string_view t, size_t i, std::string& out) {
  if (i >= t.size()) return i;
  char c = t[i];
  switch (c) {
    case '\r': return (i + 1 < t.size() && t[i + 1] == '\n') ? i + 2 : i + 1;
    case '\n': return i + 1;
    case '0': out += '\0'; return i + 1;
    case 'b': out += '\b'; return i + 1;
    case 'f': out += '\f'; return i + 1;
    case 'n': out += '\n'; return i + 1;
    case 'r': out += '\r'; return i + 1;
    case 't': out += '\t'; return i + 1;
    case 'v': out += '\v'; return i + 1;
    case 'u': {
      if (i + 1 < t.size() && t[i + 1] == '{') {
        size_t j = i + 2;
        char32_t v = 0;
        while (j < t.size() && j - (i + 2) < 6 && IsHex(t[j])) v = v * 16 + HexVal(t[j++]);
        if (j > i + 2 && j < t.size() && t[j] == '}' && v <= 0x10FFFF) {
          PutRune(out, v);
          return j + 1;
        }
      } else if (i + 4 < t.size() && IsHex(t[i + 1]) && IsHex(t[i + 2]) && IsHex(t[i + 3]) && IsHex(t[i + 4])) {
        char32_t v = 0;
        for (size_t k = 1; k <= 4; ++k) v = v * 16 + HexVal(t[i + k]);
        PutRune(out, v);
        return i + 5;
      }
      out += 'u';
      return i + 1;
    }
    case 'x':
      if (i + 2 < t.size() && IsHex(t[i + 1]) && IsHex(t[i + 2])) {
        PutRune(out, HexVal(t[i + 1]) * 16 + HexVal(t[i + 2]));
        return i + 3;
      }
      out += 'x';
      return i + 1;
    default: {
      base::DecodedRune r = base::DecodeRune(t.substr(i));
      PutRune(out, r.rune);
      return i + r.size;
    }
  }
}

// One UTF-8 character of t at i, invalid bytes as U+FFFD.
size_t TakeChar(std::string_view t, size_t i, std::string& out) {
  base::DecodedRune r = base::DecodeRune(t.substr(i));
  PutRune(out, r.rune);
  return i + r.size;
}

struct Read {
  size_t pos;
  bool clean;
  bool substitution = false;
};

Read ReadString(std::string_view t, size_t i, char quote, std::string& out) {
  while (i < t.size()) {
    char c = t[i];
    if (c == quote) return {i + 1, true};
    if (c == '\n' || c == '\r') return {i, false};
    if (c == '\\') {
      if (i + 1 >= t.size()) return {t.size(), false};
      i = DecodeEscape(t, i + 1, out);
      continue;
    }
    i = TakeChar(t, i, out);
  }
  return {i, false};
}

Read ReadTemplatePart(std::string_view t, size_t i, std::string& out) {
  while (i < t.size()) {
    char c = t[i];
    if (c == '`') return {i + 1, true};
    if (c == '$' && i + 1 < t.size() && t[i + 1] == '{') return {i + 2, true, true};
    if (c == '\\') {
      if (i + 1 >= t.size()) return {t.size(), false};
      i = DecodeEscape(t, i + 1, out);
      continue;
    }
    i = TakeChar(t, i, out);
  }
  return {i, false};
}

Read SkipRegex(std::string_view t, size_t i) {
  bool in_class = false;
  while (i < t.size()) {
    char c = t[i];
    if (c == '\n' || c == '\r') return {i, false};
    if (c == '\\') {
      if (i + 1 >= t.size() || t[i + 1] == '\n' || t[i + 1] == '\r') return {i + 1, false};
      i += 2;
      continue;
    }
    if (c == '[') in_class = true;
    else if (c == ']') in_class = false;
    else if (c == '/' && !in_class) {
      ++i;
      while (i < t.size() && NamePart(t[i])) ++i;
      return {i, true};
    }
    ++i;
  }
  return {i, false};
}

bool IsName(const Token& t, std::string_view v) { return t.kind == TokKind::kName && t.val == v; }
bool IsPunct(const Token& t, std::string_view v) { return t.kind == TokKind::kPunct && t.val == v; }

bool StmtHeaderParen(const std::vector<Token>& toks) {
  if (toks.empty()) return false;
  size_t k = toks.size() - 1;
  if (IsName(toks[k], "await") && k > 0 && IsName(toks[k - 1], "for")) --k;
  const Token& t = toks[k];
  if (!(IsName(t, "if") || IsName(t, "for") || IsName(t, "with") || IsName(t, "while"))) return false;
  return !(k > 0 && (IsPunct(toks[k - 1], ".") || IsPunct(toks[k - 1], "?.")));
}

bool RegexAllowed(const std::vector<Token>& toks) {
  if (toks.empty()) return true;
  const Token& t = toks.back();
  switch (t.kind) {
    case TokKind::kName: {
      static constexpr std::string_view kWords[] = {"do",   "in",    "of",    "new",   "case",   "else",   "void",
                                                    "await", "throw", "yield", "delete", "return", "typeof", "instanceof"};
      return std::find(std::begin(kWords), std::end(kWords), t.val) != std::end(kWords);
    }
    case TokKind::kPunct:
      if (t.val == ")") return t.stmt_close;
      return !(t.val == "]" || t.val == "++" || t.val == "--");
    default: return false;
  }
}

}  // namespace

Tokens TokenizeJS(std::string_view t) {
  Tokens out;
  auto& toks = out.tokens;
  std::vector<bool> braces, parens;
  auto punct = [&](std::string_view p, bool stmt_close = false) {
    toks.push_back({TokKind::kPunct, std::string(p), stmt_close});
  };
  size_t i = 0;
  while (i < t.size()) {
    char c = t[i];
    if ((c >= 0x09 && c <= 0x0D) || c == ' ') {
      ++i;
    } else if (c == '/' && i + 1 < t.size() && t[i + 1] == '/') {
      i = t.find_first_of("\n\r", i);
      if (i == std::string_view::npos) i = t.size();
    } else if (c == '/' && i + 1 < t.size() && t[i + 1] == '*') {
      size_t e = t.find("*/", i + 2);
      if (e == std::string_view::npos) {
        out.clean = false;
        return out;
      }
      i = e + 2;
    } else if (t.substr(i, 4) == "<!--") {
      i = t.find_first_of("\n\r", i);
      if (i == std::string_view::npos) i = t.size();
    } else if (c == '"' || c == '\'') {
      Token tok{TokKind::kString, {}};
      Read r = ReadString(t, i + 1, c, tok.val);
      out.clean &= r.clean;
      toks.push_back(std::move(tok));
      i = r.pos;
    } else if (c == '`' || (c == '}' && !braces.empty() && braces.back())) {
      std::string text;
      Read r = ReadTemplatePart(t, i + 1, text);
      out.clean &= r.clean;
      if (c == '`') {
        if (r.substitution) {
          punct("${");
          braces.push_back(true);
        } else {
          toks.push_back({TokKind::kTemplate, std::move(text)});
        }
      } else if (r.substitution) {
        punct("${");
      } else {
        punct("`");
        braces.pop_back();
      }
      i = r.pos;
    } else if (c == '(') {
      parens.push_back(StmtHeaderParen(toks));
      punct("(");
      ++i;
    } else if (c == ')') {
      bool stmt = false;
      if (!parens.empty()) {
        stmt = parens.back();
        parens.pop_back();
      }
      punct(")", stmt);
      ++i;
    } else if (c == '/') {
      if (RegexAllowed(toks)) {
        Read r = SkipRegex(t, i + 1);
        out.clean &= r.clean;
        toks.push_back({TokKind::kRegexp, {}});
        i = r.pos;
      } else {
        punct("/");
        ++i;
      }
    } else if (c == '{') {
      braces.push_back(false);
      punct("{");
      ++i;
    } else if (c == '}') {
      punct("}");
      if (!braces.empty()) braces.pop_back();
      ++i;
    } else if (IsLetter(c) || c == '_' || c == '$' || static_cast<unsigned char>(c) >= 0x80 ||
               (c == '\\' && i + 1 < t.size() && t[i + 1] == 'u')) {
      size_t b = i;
      ++i;
      while (i < t.size() && NamePart(t[i])) ++i;
      toks.push_back({TokKind::kName, std::string(t.substr(b, i - b))});
    } else if (c == '?' && i + 1 < t.size() && t[i + 1] == '.' && !(i + 2 < t.size() && IsDigit(t[i + 2]))) {
      punct("?.");
      i += 2;
    } else if ((c == '+' || c == '-') && i + 1 < t.size() && t[i + 1] == c) {
      punct(t.substr(i, 2));
      i += 2;
    } else {
      punct(t.substr(i, 1));
      ++i;
    }
  }
  if (std::find(braces.begin(), braces.end(), true) != braces.end()) out.clean = false;
  return out;
}

namespace {

// The position of the specifier string of a from-clause starting at i, or npos.
size_t MatchFromClause(const std::vector<Token>& toks, size_t i, bool import) {
  if (!import) {
    if (i < toks.size() && IsName(toks[i], "type") && i + 1 < toks.size()) ++i;
    if (i >= toks.size() || !(IsPunct(toks[i], "*") || IsPunct(toks[i], "{"))) return std::string_view::npos;
  }
  int depth = 0;
  for (; i < toks.size(); ++i) {
    const Token& t = toks[i];
    if (depth == 0 && IsName(t, "from") && i + 1 < toks.size() && toks[i + 1].kind == TokKind::kString) return i + 1;
    if (IsPunct(t, "{")) {
      ++depth;
    } else if (IsPunct(t, "}")) {
      if (depth == 0) return std::string_view::npos;
      --depth;
    } else if (depth == 0 && (IsPunct(t, ";") || IsPunct(t, "(") || IsPunct(t, ")"))) {
      return std::string_view::npos;
    }
  }
  return std::string_view::npos;
}

}  // namespace

Specifiers ScanModuleSpecifiers(std::string_view text, bool module) {
  Tokens tz = TokenizeJS(text);
  const auto& toks = tz.tokens;
  Specifiers out;
  out.clean = tz.clean;
  size_t i = 0;
  while (i < toks.size()) {
    const Token& t = toks[i];
    bool after_dot = i > 0 && (IsPunct(toks[i - 1], ".") || IsPunct(toks[i - 1], "?."));
    if (after_dot || t.kind != TokKind::kName || (t.val != "import" && t.val != "export")) {
      ++i;
      continue;
    }
    if (t.val == "export") {
      if (module) {
        size_t s = MatchFromClause(toks, i + 1, false);
        if (s != std::string_view::npos) {
          out.specifiers.push_back(toks[s].val);
          i = s + 1;
          continue;
        }
      }
      ++i;
      continue;
    }
    if (i + 2 < toks.size() && IsPunct(toks[i + 1], "(")) {
      const Token& a = toks[i + 2];
      if ((a.kind == TokKind::kString || a.kind == TokKind::kTemplate) && i + 3 < toks.size() &&
          (IsPunct(toks[i + 3], ")") || IsPunct(toks[i + 3], ","))) {
        out.specifiers.push_back(a.val);
      }
      ++i;
      continue;
    }
    if (module && i + 1 < toks.size()) {
      if (toks[i + 1].kind == TokKind::kString) {
        out.specifiers.push_back(toks[i + 1].val);
        i += 2;
        continue;
      }
      size_t s = MatchFromClause(toks, i + 1, true);
      if (s != std::string_view::npos) {
        out.specifiers.push_back(toks[s].val);
        i = s + 1;
        continue;
      }
    }
    ++i;
  }
  return out;
}

namespace {

bool SkipRest(json::TokenReader& r, const json::Token& first) {
  if (first.kind != json::TokenKind::kBeginObject && first.kind != json::TokenKind::kBeginArray) return true;
  size_t depth = 1;
  while (depth > 0) {
    auto t = r.Next();
    if (!t || t->kind == json::TokenKind::kEnd) return false;
    if (t->kind == json::TokenKind::kBeginObject || t->kind == json::TokenKind::kBeginArray) ++depth;
    if (t->kind == json::TokenKind::kEndObject || t->kind == json::TokenKind::kEndArray) --depth;
  }
  return true;
}

// Collects the string values of the object that comes next; false on an error.
bool StringMapValues(json::TokenReader& r, std::vector<std::string>& out) {
  auto open = r.Next();
  if (!open) return false;
  if (open->kind != json::TokenKind::kBeginObject) return SkipRest(r, *open);
  while (true) {
    auto key = r.Next();
    if (!key) return false;
    if (key->kind == json::TokenKind::kEndObject || key->kind == json::TokenKind::kEndArray) return true;
    if (key->kind != json::TokenKind::kKey) return false;
    auto v = r.Next();
    if (!v) return false;
    if (v->kind == json::TokenKind::kString) out.push_back(std::move(v->text));
    else if (!SkipRest(r, *v)) return false;
  }
}

}  // namespace

std::vector<std::string> ScanImportMapSources(std::string_view text) {
  std::vector<std::string> out;
  json::TokenReader r(text);
  auto first = r.Next();
  if (!first || first->kind != json::TokenKind::kBeginObject) return out;
  while (r.More()) {
    auto key = r.Next();
    if (!key || key->kind != json::TokenKind::kKey) break;
    if (key->text == "imports") {
      if (!StringMapValues(r, out)) break;
    } else if (key->text == "scopes") {
      auto v = r.Next();
      if (!v) break;
      if (v->kind != json::TokenKind::kBeginObject) {
        if (!SkipRest(r, *v)) break;
        continue;
      }
      bool ok = true;
      while (ok && r.More()) {
        auto scope = r.Next();
        if (!scope || scope->kind != json::TokenKind::kKey) {
          ok = false;
          break;
        }
        ok = StringMapValues(r, out);
      }
      if (!ok || !r.Next()) break;
    } else {
      auto v = r.Next();
      if (!v || !SkipRest(r, *v)) break;
    }
  }
  return out;
}

}  // namespace fernwick::codeset
