#include "core/program/offline_copies/references.h"

#include <algorithm>
#include <cctype>

#include "lib/base/strings.h"
#include "lib/http/url.h"

namespace fernwick::mirror {

namespace {

bool Space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\f' || c == '\r'; }

std::string StripComments(std::string_view css) {
  std::string out;
  out.reserve(css.size());
  size_t i = 0;
  while (i < css.size()) {
    size_t open = css.find("/*", i);
    if (open == std::string_view::npos) {
      out.append(css.substr(i));
      break;
    }
    out.append(css.substr(i, open - i));
    size_t close = css.find("*/", open + 2);
    if (close == std::string_view::npos) break;
    i = close + 2;
  }
  return out;
}

bool StartsFold(std::string_view s, size_t at, std::string_view word) {
  if (s.size() - at < word.size()) return false;
  for (size_t k = 0; k < word.size(); k++) {
    if (std::tolower(static_cast<unsigned char>(s[at + k])) != word[k]) return false;
  }
  return true;
}

size_t SkipSpace(std::string_view s, size_t i) {
  while (i < s.size() && Space(s[i])) i++;
  return i;
}

// A quoted text at i: its content and the position after it.
bool Quoted(std::string_view s, size_t i, std::string* text, size_t* end) {
  if (i >= s.size() || (s[i] != '"' && s[i] != '\'')) return false;
  size_t close = s.find(s[i], i + 1);
  if (close == std::string_view::npos || close == i + 1) return false;
  *text = std::string(s.substr(i + 1, close - i - 1));
  *end = close + 1;
  return true;
}

// "url(" at i already matched: the text of a url(...) ending at ")".
bool UrlBody(std::string_view s, size_t i, std::string* text, size_t* end) {
  i = SkipSpace(s, i);
  size_t after = 0;
  if (!Quoted(s, i, text, &after)) {
    size_t j = i;
    while (j < s.size() && s[j] != '"' && s[j] != '\'' && s[j] != ')' && !Space(s[j])) j++;
    if (j == i) return false;
    *text = std::string(s.substr(i, j - i));
    after = j;
  }
  after = SkipSpace(s, after);
  if (after >= s.size() || s[after] != ')') return false;
  *end = after + 1;
  return true;
}

void Keep(std::vector<std::string>& out, std::string text) {
  text = base::TrimSpace(text);
  if (text.empty() || text[0] == '#' || StartsFold(text, 0, "data:")) return;
  if (std::find(out.begin(), out.end(), text) == out.end()) out.push_back(std::move(text));
}

}  // namespace

std::vector<std::string> CSSReferences(std::string_view raw) {
  const std::string css = StripComments(raw);
  std::vector<std::string> out;
  for (size_t i = 0; i < css.size();) {
    if (!StartsFold(css, i, "@import")) {
      i++;
      continue;
    }
    size_t j = SkipSpace(css, i + 7);
    std::string text;
    size_t end = 0;
    if ((StartsFold(css, j, "url(") && UrlBody(css, j + 4, &text, &end)) || Quoted(css, j, &text, &end)) {
      Keep(out, text);
      i = end;
    } else {
      i++;
    }
  }
  for (size_t i = 0; i < css.size();) {
    std::string text;
    size_t end = 0;
    if (StartsFold(css, i, "url(") && UrlBody(css, i + 4, &text, &end)) {
      Keep(out, text);
      i = end;
    } else {
      i++;
    }
  }
  return out;
}

namespace {

// RFC 3986 5.2.4.
std::string RemoveDotSegments(std::string_view in) {
  std::string out;
  std::string s(in);
  while (!s.empty()) {
    if (base::HasPrefix(s, "../")) {
      s.erase(0, 3);
    } else if (base::HasPrefix(s, "./")) {
      s.erase(0, 2);
    } else if (base::HasPrefix(s, "/./")) {
      s.erase(0, 2);
    } else if (s == "/.") {
      s = "/";
    } else if (base::HasPrefix(s, "/../") || s == "/..") {
      s = s == "/.." ? "/" : s.substr(3);
      size_t cut = out.rfind('/');
      out.erase(cut == std::string::npos ? 0 : cut);
    } else if (s == "." || s == "..") {
      s.clear();
    } else {
      size_t next = s.find('/', s[0] == '/' ? 1 : 0);
      if (next == std::string::npos) next = s.size();
      out.append(s, 0, next);
      s.erase(0, next);
    }
  }
  return out;
}

struct Parts {
  std::string scheme, authority, path, query, fragment;
  bool has_authority = false, has_query = false, has_fragment = false;
};

Parts Split(std::string_view r) {
  Parts p;
  size_t colon = r.find(':');
  size_t stop = r.find_first_of("/?#");
  if (colon != std::string_view::npos && colon > 0 && (stop == std::string_view::npos || colon < stop) &&
      std::isalpha(static_cast<unsigned char>(r[0]))) {
    p.scheme = base::ToLower(r.substr(0, colon));
    r.remove_prefix(colon + 1);
  }
  if (size_t hash = r.find('#'); hash != std::string_view::npos) {
    p.has_fragment = true;
    p.fragment = std::string(r.substr(hash + 1));
    r = r.substr(0, hash);
  }
  if (size_t q = r.find('?'); q != std::string_view::npos) {
    p.has_query = true;
    p.query = std::string(r.substr(q + 1));
    r = r.substr(0, q);
  }
  if (base::HasPrefix(r, "//")) {
    p.has_authority = true;
    size_t slash = r.find('/', 2);
    p.authority = std::string(r.substr(2, slash == std::string_view::npos ? std::string_view::npos : slash - 2));
    r = slash == std::string_view::npos ? std::string_view() : r.substr(slash);
  }
  p.path = std::string(r);
  return p;
}

}  // namespace

base::Result<std::string> ResolveReference(std::string_view base_text, std::string_view ref_text) {
  Parts b = Split(base_text);
  if (b.scheme.empty()) return base::Fail("mirror: the base address is not absolute");
  Parts r = Split(base::TrimSpace(ref_text));
  Parts t;
  if (!r.scheme.empty()) {
    t = r;
    t.path = RemoveDotSegments(r.path);
  } else {
    if (r.has_authority) {
      t.authority = r.authority;
      t.has_authority = true;
      t.path = RemoveDotSegments(r.path);
      t.query = r.query;
      t.has_query = r.has_query;
    } else {
      if (r.path.empty()) {
        t.path = b.path;
        t.query = r.has_query ? r.query : b.query;
        t.has_query = r.has_query || b.has_query;
      } else {
        if (r.path[0] == '/') {
          t.path = RemoveDotSegments(r.path);
        } else {
          std::string merged;
          if (b.has_authority && b.path.empty()) {
            merged = "/" + r.path;
          } else {
            size_t cut = b.path.rfind('/');
            merged = (cut == std::string::npos ? "" : b.path.substr(0, cut + 1)) + r.path;
          }
          t.path = RemoveDotSegments(merged);
        }
        t.query = r.query;
        t.has_query = r.has_query;
      }
      t.authority = b.authority;
      t.has_authority = b.has_authority;
    }
    t.scheme = b.scheme;
  }
  std::string out = t.scheme + ":";
  if (t.has_authority) out += "//" + t.authority;
  out += t.path;
  if (t.has_query) out += "?" + t.query;
  if (r.has_fragment) out += "#" + r.fragment;
  return out;
}

}  // namespace fernwick::mirror
