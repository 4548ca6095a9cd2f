#include "core/served/answers/root_tag.h"

#include "core/shared/html_edits/start_tag.h"

namespace fernwick::servedfront {
namespace {

bool Space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\f' || c == '\r'; }

char Lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

// One attribute of a start tag's attribute area: [begin, end) covers the
// white space before it, the name and the value.
struct Attr {
  size_t begin = 0;
  size_t name_begin = 0;
  size_t name_end = 0;
  size_t end = 0;
};

// The attribute starting at i (white space first), or none: a name needs at
// least one character other than white space, "=", "/" and ">".
bool NextAttr(std::string_view area, size_t i, Attr* a) {
  size_t j = i;
  while (j < area.size() && Space(area[j])) j++;
  if (j == i || j >= area.size()) return false;
  const size_t name = j;
  while (j < area.size() && !Space(area[j]) && area[j] != '=' && area[j] != '/' && area[j] != '>') j++;
  if (j == name) return false;
  a->begin = i;
  a->name_begin = name;
  a->name_end = j;
  size_t k = j;
  while (k < area.size() && Space(area[k])) k++;
  if (k < area.size() && area[k] == '=') {
    k++;
    while (k < area.size() && Space(area[k])) k++;
    if (k < area.size() && (area[k] == '"' || area[k] == '\'')) {
      const size_t close = area.find(area[k], k + 1);
      j = close == std::string_view::npos ? area.size() : close + 1;
    } else {
      while (k < area.size() && !Space(area[k]) && area[k] != '>') k++;
      j = k;
    }
  }
  a->end = j;
  return true;
}

bool NamedFold(std::string_view name, std::string_view want) {
  if (name.size() != want.size()) return false;
  for (size_t i = 0; i < name.size(); i++)
    if (Lower(name[i]) != want[i]) return false;
  return true;
}

// Attribute values as they are written: "&", the double quote and "<"
// escaped.
void AppendEscaped(std::string& out, std::string_view v) {
  for (char c : v) {
    if (c == '&') {
      out += "&amp;";
    } else if (c == '"') {
      out += "&quot;";
    } else if (c == '<') {
      out += "&lt;";
    } else {
      out.push_back(c);
    }
  }
}

}  // namespace

// The root tag scan from offset i (what lies before it counts as space).
static RootTag ScanFrom(std::string_view t, size_t i);

long HtmlCommentEnd(std::string_view text, size_t at) {
  if (at < text.size() && text[at] == '>') return static_cast<long>(at + 1);
  if (text.substr(at, 2) == "->") return static_cast<long>(at + 2);
  for (size_t i = text.find("--", at); i != std::string_view::npos; i = text.find("--", i + 1)) {
    if (text.substr(i + 2, 1) == ">") return static_cast<long>(i + 3);
    if (text.substr(i + 2, 2) == "!>") return static_cast<long>(i + 4);
  }
  return -1;
}

RootTag ScanRootHtmlTag(std::string_view t) { return ScanFrom(t, 0); }

static RootTag ScanFrom(std::string_view t, size_t i) {
  while (true) {
    while (i < t.size() && Space(t[i])) i++;
    if (i >= t.size()) return {};
    if (t.substr(i, 4) == "<!--") {
      const long end = HtmlCommentEnd(t, i + 4);
      if (end < 0) return {};
      i = static_cast<size_t>(end);
      continue;
    }
    if (t[i] == '<' && i + 1 < t.size() && (t[i + 1] == '!' || t[i + 1] == '?')) {
      const size_t gt = t.find('>', i + 2);
      if (gt == std::string_view::npos) return {};
      i = gt + 1;
      continue;
    }
    if (t[i] != '<') return {};
    break;
  }
  if (t.size() - i < 6) return {};
  const std::string_view name = t.substr(i, 5);
  if (!NamedFold(name, "<html")) return {};
  const char after = t[i + 5];
  if (!Space(after) && after != '/' && after != '>') return {};
  const size_t start = i;
  i += 5;
  while (i < t.size()) {
    while (i < t.size() && (Space(t[i]) || t[i] == '/')) i++;
    if (i >= t.size()) return {};
    if (t[i] == '>') return RootTag{start, i, true};
    // A "=" where a name would start belongs to the name.
    size_t j = i + 1;
    while (j < t.size() && !Space(t[j]) && t[j] != '/' && t[j] != '=' && t[j] != '>') j++;
    while (j < t.size() && Space(t[j])) j++;
    if (j < t.size() && t[j] == '=') {
      j++;
      while (j < t.size() && Space(t[j])) j++;
      if (j >= t.size()) return {};
      if (t[j] == '"' || t[j] == '\'') {
        const size_t close = t.find(t[j], j + 1);
        if (close == std::string_view::npos) return {};
        j = close + 1;
      } else {
        while (j < t.size() && !Space(t[j]) && t[j] != '>') j++;
      }
    }
    i = j;
  }
  return {};
}

std::string InjectDocumentEtag(std::string page, std::string_view tag) {
  return WriteServedAttributes(std::move(page), tag, "", false);
}

std::string WriteServedAttributes(std::string page, std::string_view tag, std::string_view token, bool strip_app) {
  // A byte-order mark counts as white space here; it stays in the page.
  const RootTag root = ScanFrom(page, std::string_view(page).starts_with("\xEF\xBB\xBF") ? 3 : 0);
  if (!root.found) {
    // No root tag: the token and app id edits find the tag their own way.
    if (strip_app) page = htmlutil::StripAppID(std::move(page));
    if (!token.empty()) page = htmlutil::InjectToken(std::move(page), token);
    return page;
  }
  const size_t area_begin = root.start + 5;
  const std::string_view area = std::string_view(page).substr(area_begin, root.end - area_begin);
  auto removed = [&](std::string_view name) {
    return NamedFold(name, "documentetag") ||
           (!token.empty() && (NamedFold(name, "savetoken") || NamedFold(name, "fernwicktoken"))) ||
           (strip_app && NamedFold(name, "data-wisp-app"));
  };
  std::string out;
  out.reserve(page.size() + tag.size() + 2 * token.size() + 64);
  out.append(page, 0, area_begin);
  out += " documentetag=\"";
  AppendEscaped(out, tag);
  out += '"';
  if (!token.empty()) {
    out += " savetoken=\"";
    AppendEscaped(out, token);
    out += "\" fernwicktoken=\"";
    AppendEscaped(out, token);
    out += '"';
  }
  size_t i = 0;
  Attr a;
  while (i < area.size()) {
    if (NextAttr(area, i, &a)) {
      if (!removed(area.substr(a.name_begin, a.name_end - a.name_begin))) out.append(area.substr(a.begin, a.end - a.begin));
      i = a.end;
    } else {
      out.push_back(area[i]);
      i++;
    }
  }
  out.append(page, root.end, std::string::npos);
  return out;
}

}  // namespace fernwick::servedfront
