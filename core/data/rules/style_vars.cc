#include "core/data/rules/style_vars.h"

#include "core/data/rules/texts.h"

namespace fernwick::dataapi {

namespace {

// Cuts a trailing "!important" (any case; script white space allowed after
// "!" and at the end) from the leftmost "!" from which the rest matches.
bool CutImportant(std::string* value) {
  for (size_t i = 0; i < value->size(); i++) {
    if ((*value)[i] != '!') continue;
    std::string rest(TrimJS(std::string_view(*value).substr(i + 1)));
    for (char& c : rest) c = (c >= 'A' && c <= 'Z') ? static_cast<char>(c | 0x20) : c;
    if (rest != "important") continue;
    *value = std::string(TrimJS(std::string_view(*value).substr(0, i)));
    return true;
  }
  return false;
}

}  // namespace

bool IsCustomPropertyName(std::string_view name) {
  if (name.size() < 3 || name[0] != '-' || name[1] != '-') return false;
  for (size_t i = 2; i < name.size(); i++) {
    char c = name[i];
    bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '-';
    if (!ok) return false;
  }
  return true;
}

std::vector<std::string> SplitDeclarations(std::string_view s) {
  std::vector<std::string> pieces;
  std::vector<char> closers;
  size_t start = 0;
  size_t i = 0;
  while (i < s.size()) {
    char c = s[i];
    if (c == '"' || c == '\'') {
      i++;
      while (i < s.size() && s[i] != c) i += s[i] == '\\' ? 2 : 1;
      i = std::min(i + 1, s.size());
      continue;
    }
    if (c == '/' && i + 1 < s.size() && s[i + 1] == '*') {
      size_t end = s.find("*/", i + 2);
      i = end == std::string_view::npos ? s.size() : end + 2;
      continue;
    }
    if (c == '(') closers.push_back(')');
    if (c == '[') closers.push_back(']');
    if (c == '{') closers.push_back('}');
    if ((c == ')' || c == ']' || c == '}') && !closers.empty() && closers.back() == c) closers.pop_back();
    if (c == ';' && closers.empty()) {
      pieces.emplace_back(s.substr(start, i - start));
      start = i + 1;
    }
    i++;
  }
  pieces.emplace_back(s.substr(std::min(start, s.size())));
  return pieces;
}

std::string StripComments(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  size_t i = 0;
  while (i < s.size()) {
    char c = s[i];
    if (c == '"' || c == '\'') {
      out.push_back(c);
      i++;
      while (i < s.size() && s[i] != c) {
        if (s[i] == '\\' && i + 1 < s.size()) {
          out.push_back(s[i]);
          i++;
        }
        out.push_back(s[i]);
        i++;
      }
      if (i < s.size()) out.push_back(s[i++]);
      continue;
    }
    if (c == '/' && i + 1 < s.size() && s[i + 1] == '*') {
      size_t end = s.find("*/", i + 2);
      i = end == std::string_view::npos ? s.size() : end + 2;
      out.push_back(' ');
      continue;
    }
    out.push_back(c);
    i++;
  }
  return out;
}

bool ParseDeclaration(std::string_view piece, Declaration* out) {
  std::string text = StripComments(piece);
  size_t colon = text.find(':');
  if (colon == std::string::npos) return false;
  out->name = std::string(TrimJS(std::string_view(text).substr(0, colon)));
  out->value = std::string(TrimJS(std::string_view(text).substr(colon + 1)));
  out->important = CutImportant(&out->value);
  return true;
}

bool ReadStyleVar(std::string_view style, std::string_view name, std::string* value) {
  bool found = false, important = false;
  for (const std::string& piece : SplitDeclarations(style)) {
    Declaration d;
    if (!ParseDeclaration(piece, &d) || d.name != name) continue;
    if (found && important && !d.important) continue;
    *value = d.value;
    found = true;
    important = d.important;
  }
  return found;
}

StyleWrite WriteStyleVar(std::string_view style, std::string_view name, std::string_view value) {
  std::vector<std::string> pieces = SplitDeclarations(style);
  std::vector<Declaration> decls(pieces.size());
  std::vector<bool> is_decl(pieces.size());
  bool any_important = false, existed = false;
  for (size_t i = 0; i < pieces.size(); i++) {
    is_decl[i] = ParseDeclaration(pieces[i], &decls[i]) && decls[i].name == name;
    if (is_decl[i]) {
      existed = true;
      any_important = any_important || decls[i].important;
    }
  }
  std::vector<std::string> kept;
  bool written = false;
  for (size_t i = 0; i < pieces.size(); i++) {
    if (!is_decl[i]) {
      kept.push_back(pieces[i]);
      continue;
    }
    if (written || value.empty()) continue;
    std::string_view piece = pieces[i];
    size_t lead_len = piece.size() - TrimJSLeft(piece).size();
    std::string w(piece.substr(0, lead_len));
    w += name;
    w += ": ";
    w += value;
    if (any_important) w += " !important";
    kept.push_back(std::move(w));
    written = true;
  }
  std::string text;
  for (size_t i = 0; i < kept.size(); i++) {
    if (i > 0) text.push_back(';');
    text += kept[i];
  }
  if (!value.empty() && !existed) {
    text = std::string(TrimJSRight(text));
    std::string decl = std::string(name) + ": " + std::string(value);
    if (text.empty()) {
      text = decl;
    } else if (text.back() == ';') {
      text += " " + decl;
    } else {
      text += "; " + decl;
    }
  }
  StyleWrite out;
  out.non_empty = !TrimJS(text).empty();
  out.text = std::move(text);
  return out;
}

}  // namespace fernwick::dataapi
