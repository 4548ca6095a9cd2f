#include "core/data/rules/selector_scan.h"

#include <algorithm>

#include "lib/base/utf8.h"

namespace fernwick::dataapi {

namespace {

bool IsHex(char c) { return (c >= '0' && c <= '9') || ((c | 0x20) >= 'a' && (c | 0x20) <= 'f'); }
bool IsIdentByte(char c) {
  unsigned char b = static_cast<unsigned char>(c);
  return c == '-' || c == '_' || (c >= '0' && c <= '9') || ((c | 0x20) >= 'a' && (c | 0x20) <= 'z') || b >= 0x80;
}
std::string LowerAscii(std::string s) {
  for (char& c : s) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c | 0x20);
  }
  return s;
}

const std::string_view kListPseudos[] = {"not", "has", "is", "where", "matches", "any", "-moz-any", "-webkit-any",
                                         "haschild"};

bool IsListPseudo(std::string_view name) {
  return std::find(std::begin(kListPseudos), std::end(kListPseudos), name) != std::end(kListPseudos);
}

size_t SkipSpaces(std::string_view s, size_t i, size_t end) {
  while (i < end && IsCssSpace(s[i])) i++;
  return i;
}

void ScanRange(std::string_view s, size_t from, size_t end, int depth, GroupScan* g);

// Reads the pseudo token whose first colon is at i; returns its end.
size_t ScanPseudo(std::string_view s, size_t i, size_t end, int depth, GroupScan* g) {
  PseudoToken t;
  t.start = i;
  t.depth = depth;
  size_t p = i + 1;
  if (p < end && s[p] == ':') {
    t.colons = 2;
    p++;
  }
  Ident id = ReadIdent(s, p, end);
  t.raw_name = id.raw;
  t.name = LowerAscii(UnescapeIdent(id.raw));
  p = id.end;
  size_t arg_from = 0, arg_to = 0;
  if (p < end && s[p] == '(') {
    size_t close = MatchParen(s, p, end);
    t.has_arg = true;
    arg_from = p + 1;
    arg_to = close;
    t.arg = std::string(s.substr(arg_from, close - arg_from));
    p = close < end ? close + 1 : end;
  }
  t.end = p;
  bool nested = t.has_arg && IsListPseudo(t.name);
  g->pseudos.push_back(std::move(t));
  if (nested) ScanRange(s, arg_from, arg_to, depth + 1, g);
  return p;
}

// Reads the attribute token whose "[" is at i; returns its end.
size_t ScanAttr(std::string_view s, size_t i, size_t end, int depth, GroupScan* g) {
  AttrToken t;
  t.start = i;
  t.depth = depth;
  size_t p = SkipSpaces(s, i + 1, end);
  size_t name_from = p;
  Ident id = ReadIdent(s, p, end);
  if (id.raw.empty() && p < end && s[p] == '*') id = Ident{"*", p + 1};
  p = id.end;
  std::string raw = id.raw;
  if (p < end && s[p] == '|' && !(p + 1 < end && s[p + 1] == '=')) {
    Ident local = ReadIdent(s, p + 1, end);
    raw = local.raw;
    p = local.end;
  }
  t.raw_name = std::string(s.substr(name_from, p - name_from));
  t.name = LowerAscii(UnescapeIdent(raw));
  p = SkipSpaces(s, p, end);
  if (p < end && s[p] == ']') {
    t.terminated = true;
    t.close_at = p;
    t.end = p + 1;
    g->attrs.push_back(std::move(t));
    return p + 1;
  }
  if (p + 1 < end && std::string_view("~|^$*#!").find(s[p]) != std::string_view::npos && s[p + 1] == '=') {
    t.op.assign(s.data() + p, 2);
    p += 2;
  } else if (p < end && s[p] == '=') {
    t.op.assign(1, '=');
    p++;
  } else {
    t.unknown_op = true;
  }
  p = SkipSpaces(s, p, end);
  if (p < end && (s[p] == '"' || s[p] == '\'')) {
    size_t q = p + 1;
    bool closed = false;
    while (q < end) {
      if (s[q] == '\\') {
        q += EscapeLen(s.substr(0, end), q);
        continue;
      }
      if (s[q] == s[p]) {
        closed = true;
        break;
      }
      q++;
    }
    q = std::min(q, end);
    t.value = UnescapeIdent(s.substr(p + 1, q - (p + 1)));
    p = closed ? q + 1 : end;
  } else {
    Ident v = ReadIdent(s, p, end);
    t.value = UnescapeIdent(v.raw);
    p = v.end;
  }
  p = SkipSpaces(s, p, end);
  if (p < end && s[p] != ']') {
    Ident f = ReadIdent(s, p, end);
    t.flag = LowerAscii(f.raw);
    p = SkipSpaces(s, f.end, end);
  }
  if (p < end && s[p] == ']') {
    t.terminated = true;
    t.close_at = p;
    t.end = p + 1;
  } else {
    t.close_at = end;
    t.end = end;
  }
  size_t out = t.end;
  g->attrs.push_back(std::move(t));
  return out;
}

void ScanRange(std::string_view s, size_t from, size_t end, int depth, GroupScan* g) {
  size_t i = from;
  while (i < end) {
    char c = s[i];
    if (c == '"' || c == '\'') {
      i = SkipString(s, i, end);
    } else if (c == ':') {
      i = ScanPseudo(s, i, end, depth, g);
    } else if (c == '[') {
      i = ScanAttr(s, i, end, depth, g);
    } else if (c == '\\') {
      i += EscapeLen(s.substr(0, end), i);
    } else {
      i++;
    }
  }
}

}  // namespace

size_t EscapeLen(std::string_view s, size_t i) {
  if (i + 1 >= s.size()) return 1;
  size_t p = i + 1;
  if (IsHex(s[p])) {
    size_t n = 0;
    while (p < s.size() && n < 6 && IsHex(s[p])) {
      p++;
      n++;
    }
    if (p < s.size() && IsCssSpace(s[p])) p++;
    return p - i;
  }
  base::DecodedRune r = base::DecodeRune(s.substr(p));
  return 1 + std::max<size_t>(r.size, 1);
}

size_t SkipString(std::string_view s, size_t i, size_t end) {
  char q = s[i];
  size_t p = i + 1;
  while (p < end) {
    if (s[p] == '\\') {
      p += EscapeLen(s.substr(0, end), p);
      continue;
    }
    if (s[p] == q) return p + 1;
    p++;
  }
  return end;
}

Ident ReadIdent(std::string_view s, size_t i, size_t end) {
  size_t p = i;
  while (p < end) {
    if (s[p] == '\\') {
      p += EscapeLen(s.substr(0, end), p);
    } else if (IsIdentByte(s[p])) {
      p++;
    } else {
      break;
    }
  }
  p = std::min(p, end);
  return Ident{std::string(s.substr(i, p - i)), p};
}

std::string UnescapeIdent(std::string_view raw) {
  std::string out;
  out.reserve(raw.size());
  size_t i = 0;
  while (i < raw.size()) {
    if (raw[i] != '\\') {
      out.push_back(raw[i++]);
      continue;
    }
    if (i + 1 >= raw.size()) {
      base::AppendRune(out, base::kRuneError);
      i++;
      continue;
    }
    size_t p = i + 1;
    if (IsHex(raw[p])) {
      uint32_t cp = 0;
      size_t n = 0;
      while (p < raw.size() && n < 6 && IsHex(raw[p])) {
        char c = raw[p];
        cp = cp * 16 + static_cast<uint32_t>(c <= '9' ? c - '0' : (c | 0x20) - 'a' + 10);
        p++;
        n++;
      }
      if (p < raw.size() && IsCssSpace(raw[p])) p++;
      if (cp == 0 || (cp >= 0xD800 && cp <= 0xDFFF) || cp > 0x10FFFF) cp = base::kRuneError;
      base::AppendRune(out, cp);
      i = p;
      continue;
    }
    base::DecodedRune r = base::DecodeRune(raw.substr(p));
    size_t w = std::max<size_t>(r.size, 1);
    out.append(raw.substr(p, w));
    i = p + w;
  }
  return out;
}

size_t MatchParen(std::string_view s, size_t open, size_t end) {
  int depth = 0;
  size_t p = open;
  while (p < end) {
    char c = s[p];
    if (c == '\\') {
      p += EscapeLen(s.substr(0, end), p);
      continue;
    }
    if (c == '"' || c == '\'') {
      p = SkipString(s, p, end);
      continue;
    }
    if (c == '(') depth++;
    if (c == ')') {
      depth--;
      if (depth == 0) return p;
    }
    p++;
  }
  return end;
}

bool ContainsComment(std::string_view s) {
  size_t p = 0;
  while (p < s.size()) {
    char c = s[p];
    if (c == '\\') {
      p += EscapeLen(s, p);
      continue;
    }
    if (c == '"' || c == '\'') {
      p = SkipString(s, p, s.size());
      continue;
    }
    if (c == '/' && p + 1 < s.size() && s[p + 1] == '*') return true;
    p++;
  }
  return false;
}

std::vector<std::pair<size_t, size_t>> SplitTopLevelCommas(std::string_view s) {
  std::vector<std::pair<size_t, size_t>> groups;
  size_t start = 0;
  int depth = 0;
  size_t p = 0;
  while (p < s.size()) {
    char c = s[p];
    if (c == '\\') {
      p += EscapeLen(s, p);
      continue;
    }
    if (c == '"' || c == '\'') {
      p = SkipString(s, p, s.size());
      continue;
    }
    if (c == '(' || c == '[') depth++;
    if ((c == ')' || c == ']') && depth > 0) depth--;
    if (c == ',' && depth == 0) {
      groups.emplace_back(start, p);
      start = p + 1;
    }
    p++;
  }
  groups.emplace_back(start, s.size());
  return groups;
}

std::vector<GroupScan> ScanSelector(std::string_view s) {
  std::vector<GroupScan> out;
  for (auto [start, end] : SplitTopLevelCommas(s)) {
    GroupScan g;
    g.start = start;
    g.end = end;
    ScanRange(s, start, end, 0, &g);
    out.push_back(std::move(g));
  }
  return out;
}

}  // namespace fernwick::dataapi
