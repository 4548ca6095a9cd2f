#include "core/data/rules/relaxed_rules.h"

#include "core/data/values/errors.h"
#include "core/data/values/strict_json.h"
#include "core/data/rules/texts.h"
#include "lib/base/utf8.h"

namespace fernwick::dataapi {

namespace {

// Pseudo-class names that may follow a ":" inside a bare word.
constexpr std::string_view kWordPseudos[] = {
    "first",     "last",          "nth-child",   "nth-of-type",    "first-child",      "last-child",
    "first-of-type", "last-of-type", "only-child", "only-of-type", "hover",            "focus",
    "active",    "visited",       "disabled",    "enabled",        "checked",          "empty",
    "root",      "target",        "not",         "before",         "after",            "nth-last-child",
    "nth-last-of-type",
};

bool IsAsciiLetter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

// The width of the script white space at i, or 0.
size_t SpaceAt(std::string_view s, size_t i) {
  unsigned char b = static_cast<unsigned char>(s[i]);
  if (b < 0x80) return IsJSSpace(b) ? 1 : 0;
  base::DecodedRune r = base::DecodeRune(s.substr(i));
  return r.size > 1 && IsJSSpace(r.rune) ? r.size : 0;
}

size_t SkipSpace(std::string_view s, size_t i) {
  while (i < s.size()) {
    size_t w = SpaceAt(s, i);
    if (w == 0) break;
    i += w;
  }
  return i;
}

bool ColonKeepsWord(std::string_view s, size_t colon) {
  std::string_view rest = s.substr(colon + 1);
  for (std::string_view name : kWordPseudos) {
    if (rest.starts_with(name)) return true;
  }
  return false;
}

// The position just past the "]" that closes the "[" at open.
size_t SkipBracket(std::string_view s, size_t open) {
  size_t i = open + 1;
  while (i < s.size()) {
    char c = s[i];
    if (c == ']') return i + 1;
    if (c == '"' || c == '\'') {
      i++;
      while (i < s.size() && s[i] != c) i += s[i] == '\\' ? 2 : 1;
      i = std::min(i + 1, s.size());
      continue;
    }
    i++;
  }
  return s.size();
}

bool IsNumberWord(std::string_view w) {
  size_t i = 0;
  if (i < w.size() && w[i] == '-') i++;
  size_t digits = i;
  while (i < w.size() && w[i] >= '0' && w[i] <= '9') i++;
  if (i == digits) return false;
  if (i < w.size() && w[i] == '.') {
    i++;
    size_t frac = i;
    while (i < w.size() && w[i] >= '0' && w[i] <= '9') i++;
    if (i == frac) return false;
  }
  return i == w.size();
}

std::string WordType(std::string_view w) {
  if (IsNumberWord(w)) return "NUMBER";
  if (w == "true" || w == "false" || w == "null") return "BOOLEAN";
  if (w.find_first_of(".#@[ ") != std::string_view::npos) return "SELECTOR";
  return "IDENTIFIER";
}

// Puts a backslash before each double quote not already escaped.
std::string EscapeBareQuotes(std::string_view s) {
  std::string out;
  out.reserve(s.size() + 4);
  size_t backslashes = 0;
  for (char c : s) {
    if (c == '"' && backslashes % 2 == 0) out.push_back('\\');
    out.push_back(c);
    backslashes = c == '\\' ? backslashes + 1 : 0;
  }
  return out;
}

}  // namespace

std::vector<RulesToken> TokenizeRules(std::string_view s) {
  std::vector<RulesToken> tokens;
  size_t i = 0;
  while (true) {
    i = SkipSpace(s, i);
    if (i >= s.size()) break;
    char c = s[i];
    if (c == '{' || c == '}' || c == ',' || c == ':' || c == ']') {
      tokens.push_back(RulesToken{std::string(1, c), std::string(1, c)});
      i++;
      continue;
    }
    if (c == '[') {
      size_t j = SkipSpace(s, i + 1);
      bool word = j < s.size() && (IsAsciiLetter(s[j]) || s[j] == '_');
      if (!word) {
        tokens.push_back(RulesToken{"[", "["});
        i++;
        continue;
      }
    } else if (c == '"' || c == '\'') {
      size_t j = i + 1;
      while (j < s.size() && s[j] != c) j += s[j] == '\\' ? 2 : 1;
      j = std::min(j, s.size());
      tokens.push_back(RulesToken{"STRING", std::string(s.substr(i + 1, j - i - 1)), true, c});
      i = std::min(j + 1, s.size());
      continue;
    }
    // A bare word.
    size_t start = i;
    while (i < s.size()) {
      char d = s[i];
      if (d == ',' || d == '{' || d == '}') break;
      if (d == ':' && !ColonKeepsWord(s, i)) break;
      if (d == '[') {
        i = SkipBracket(s, i);
        continue;
      }
      i++;
    }
    std::string word(s.substr(start, i - start));
    tokens.push_back(RulesToken{WordType(word), std::move(word)});
  }
  return tokens;
}

std::string TokensToJSON(const std::vector<RulesToken>& tokens) {
  std::string out;
  for (size_t i = 0; i < tokens.size(); i++) {
    const RulesToken& t = tokens[i];
    if (t.typ == ",") {
      if (i + 1 < tokens.size() && (tokens[i + 1].typ == "}" || tokens[i + 1].typ == "]")) continue;
      out.push_back(',');
    } else if (t.typ == "{" || t.typ == "}" || t.typ == "[" || t.typ == "]" || t.typ == ":") {
      out += t.typ;
    } else if (t.typ == "NUMBER" || t.typ == "BOOLEAN") {
      out += t.value;
    } else if (t.typ == "STRING" && t.source_quote == '\'') {
      std::string v;
      v.reserve(t.value.size());
      for (size_t k = 0; k < t.value.size(); k++) {
        if (t.value[k] == '\\' && k + 1 < t.value.size() && t.value[k + 1] == '\'') {
          v.push_back('\'');
          k++;
        } else {
          v.push_back(t.value[k]);
        }
      }
      out.push_back('"');
      out += EscapeBareQuotes(v);
      out.push_back('"');
    } else {
      out.push_back('"');
      out += t.value;
      out.push_back('"');
    }
  }
  return out;
}

base::Result<Value> ParseRelaxed(std::string_view text) {
  auto strict = DecodeValue(text);
  if (strict) return strict;
  auto relaxed = DecodeValue(TokensToJSON(TokenizeRules(text)));
  if (!relaxed) return base::Fail(RulesParseErrorWrapping("Invalid extraction rules syntax", std::move(relaxed).error()));
  return relaxed;
}

}  // namespace fernwick::dataapi
