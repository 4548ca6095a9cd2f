#include "core/shared/html_edits/markup_scan.h"

#include <array>

namespace fernwick::htmlutil {

namespace {

constexpr size_t kNotFound = std::string_view::npos;

bool IsAsciiAlpha(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

char LowerAscii(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c + ('a' - 'A')) : c; }

// True when doc holds `name` (any case) at `at` followed by white space, "/"
// or ">". Names are given in lower case.
bool NameAt(std::string_view doc, size_t at, std::string_view name) {
  if (at + name.size() >= doc.size()) return false;
  if (!EqualFoldAscii(doc.substr(at, name.size()), name)) return false;
  char d = doc[at + name.size()];
  return IsHtmlSpace(d) || d == '/' || d == '>';
}

// True when an end tag "</name" followed by its delimiter starts at `at`.
bool EndTagAt(std::string_view doc, size_t at, std::string_view name) {
  return at + 1 < doc.size() && doc[at] == '<' && doc[at + 1] == '/' && NameAt(doc, at + 2, name);
}

// The ">" ending a tag under the tokenizer's rules, scanning from just past
// the tag name: quotes matter only around attribute values. kNotFound when the
// document ends inside the tag.
size_t TokenizerTagEnd(std::string_view doc, size_t j) {
  const size_t n = doc.size();
  while (j < n) {
    char c = doc[j];
    if (IsHtmlSpace(c) || c == '/') {
      j++;
      continue;
    }
    if (c == '>') return j;
    // An attribute name; its first byte may be "=".
    j++;
    while (j < n && !IsHtmlSpace(doc[j]) && doc[j] != '/' && doc[j] != '>' && doc[j] != '=') j++;
    while (j < n && IsHtmlSpace(doc[j])) j++;
    if (j >= n || doc[j] != '=') continue;
    j++;
    while (j < n && IsHtmlSpace(doc[j])) j++;
    if (j >= n) return kNotFound;
    char q = doc[j];
    if (q == '"' || q == '\'') {
      size_t e = doc.find(q, j + 1);
      if (e == kNotFound) return kNotFound;
      j = e + 1;
    } else if (q == '>') {
      return j;
    } else {
      while (j < n && !IsHtmlSpace(doc[j]) && doc[j] != '>') j++;
    }
  }
  return kNotFound;
}

// The "<" of the end tag that closes a script element's text, following the
// script data states with their "<!--" escape and "<script" double escape;
// kNotFound when the script never ends.
size_t ScriptEnd(std::string_view doc, size_t i) {
  enum State { kData, kEsc, kEscDash, kEscDashDash, kDbl, kDblDash, kDblDashDash };
  State st = kData;
  const size_t n = doc.size();
  while (i < n) {
    char c = doc[i];
    switch (st) {
      case kData:
        if (c == '<') {
          if (EndTagAt(doc, i, "script")) return i;
          if (doc.compare(i, 4, "<!--") == 0) {
            st = kEscDashDash;
            i += 4;
            continue;
          }
        }
        break;
      case kEsc:
      case kEscDash:
      case kEscDashDash:
        if (c == '-') {
          st = st == kEsc ? kEscDash : kEscDashDash;
        } else if (c == '>' && st == kEscDashDash) {
          st = kData;
        } else if (c == '<') {
          if (EndTagAt(doc, i, "script")) return i;
          if (NameAt(doc, i + 1, "script")) {
            st = kDbl;
            i += 7;
            continue;
          }
          st = kEsc;
        } else {
          st = kEsc;
        }
        break;
      case kDbl:
      case kDblDash:
      case kDblDashDash:
        if (c == '-') {
          st = st == kDbl ? kDblDash : kDblDashDash;
        } else if (c == '>' && st == kDblDashDash) {
          st = kData;
        } else if (c == '<' && EndTagAt(doc, i, "script")) {
          st = kEsc;
          i += 8;
          continue;
        } else {
          st = kDbl;
        }
        break;
    }
    i++;
  }
  return kNotFound;
}

// Elements whose text the tokenizer does not scan for tags, apart from
// script (ScriptEnd) and plaintext (never ends).
constexpr std::array<std::string_view, 8> kRawTextNames = {
    "style", "xmp", "iframe", "noembed", "noframes", "noscript", "textarea", "title"};

// The "<" of the end tag "</name" + delimiter at or after i; kNotFound when none.
size_t RawTextEnd(std::string_view doc, size_t i, std::string_view name) {
  while ((i = doc.find("</", i)) != kNotFound) {
    if (EndTagAt(doc, i, name)) return i;
    i += 2;
  }
  return kNotFound;
}

enum class Kind { kText, kSkipped, kStartTag, kEndTag, kSwallowed };

struct Token {
  Kind kind = Kind::kText;
  size_t name_begin = 0;  // tags only
  size_t name_end = 0;    // tags only
  size_t next = 0;        // where scanning goes on (not for start tags)
};

// Classifies the construct that starts with the "<" at `at`.
Token Classify(std::string_view doc, size_t at) {
  const size_t n = doc.size();
  Token t;
  t.next = at + 1;
  if (at + 1 >= n) return t;
  char c = doc[at + 1];
  auto to_next_gt = [&](size_t from) {
    size_t gt = doc.find('>', from);
    if (gt == kNotFound) {
      t.kind = Kind::kSwallowed;
    } else {
      t.kind = Kind::kSkipped;
      t.next = gt + 1;
    }
    return t;
  };
  auto name_from = [&](size_t from) {
    size_t e = from;
    while (e < n && !IsHtmlSpace(doc[e]) && doc[e] != '/' && doc[e] != '>') e++;
    t.name_begin = from;
    t.name_end = e;
  };
  if (c == '!') {
    if (doc.compare(at, 4, "<!--") == 0) {
      size_t e = SkipComment(doc, at);
      if (e == kNotFound) {
        t.kind = Kind::kSwallowed;
      } else {
        t.kind = Kind::kSkipped;
        t.next = e;
      }
      return t;
    }
    return to_next_gt(at + 2);  // doctype or another declaration
  }
  if (c == '?') return to_next_gt(at + 2);
  if (c == '/') {
    if (at + 2 >= n) return t;
    char d = doc[at + 2];
    if (d == '>') {
      t.kind = Kind::kSkipped;
      t.next = at + 3;
      return t;
    }
    if (!IsAsciiAlpha(d)) return to_next_gt(at + 2);
    name_from(at + 2);
    size_t gt = TokenizerTagEnd(doc, t.name_end);
    if (gt == kNotFound) {
      t.kind = Kind::kSwallowed;
    } else {
      t.kind = Kind::kEndTag;
      t.next = gt + 1;
    }
    return t;
  }
  if (IsAsciiAlpha(c)) {
    t.kind = Kind::kStartTag;
    name_from(at + 1);
  }
  return t;
}

// Where scanning goes on after a start tag other than <html>: past the tag,
// and past the raw text of elements whose text holds no tags. kNotFound when the
// tag or its raw text never ends.
size_t AfterStartTag(std::string_view doc, const Token& t) {
  size_t gt = TokenizerTagEnd(doc, t.name_end);
  if (gt == kNotFound) return kNotFound;
  std::string_view name = doc.substr(t.name_begin, t.name_end - t.name_begin);
  if (EqualFoldAscii(name, "script")) return ScriptEnd(doc, gt + 1);
  if (EqualFoldAscii(name, "plaintext")) return kNotFound;
  for (std::string_view raw : kRawTextNames) {
    if (EqualFoldAscii(name, raw)) return RawTextEnd(doc, gt + 1, raw);
  }
  return gt + 1;
}

}  // namespace

bool IsHtmlSpace(char c) { return c == '\t' || c == '\n' || c == '\f' || c == '\r' || c == ' '; }

bool EqualFoldAscii(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); i++) {
    if (LowerAscii(a[i]) != LowerAscii(b[i])) return false;
  }
  return true;
}

size_t SkipComment(std::string_view doc, size_t at) {
  size_t k = at + 4;  // past "<!--"
  if (doc.compare(k, 1, ">") == 0) return k + 1;
  if (doc.compare(k, 2, "->") == 0) return k + 2;
  // The first "-->" or "--!>", in one pass that stops there.
  for (size_t i = k; (i = doc.find('-', i)) != kNotFound; i++) {
    if (i + 2 >= doc.size()) return kNotFound;
    if (doc[i + 1] != '-') continue;
    if (doc[i + 2] == '>') return i + 3;
    if (doc[i + 2] == '!' && i + 3 < doc.size() && doc[i + 3] == '>') return i + 4;
  }
  return kNotFound;
}

size_t FindQuotedTagEnd(std::string_view doc, size_t from) {
  bool in_double = false;
  bool in_single = false;
  for (size_t i = from; i < doc.size(); i++) {
    char c = doc[i];
    if (c == '"' && !in_single) {
      in_double = !in_double;
    } else if (c == '\'' && !in_double) {
      in_single = !in_single;
    } else if (c == '>' && !in_double && !in_single) {
      return i;
    }
  }
  return kNotFound;
}

std::optional<TagSpan> FindHtmlStartTag(std::string_view doc) {
  size_t i = 0;
  while ((i = doc.find('<', i)) != kNotFound) {
    Token t = Classify(doc, i);
    switch (t.kind) {
      case Kind::kSwallowed:
        return std::nullopt;
      case Kind::kStartTag: {
        std::string_view name = doc.substr(t.name_begin, t.name_end - t.name_begin);
        if (EqualFoldAscii(name, "html") && t.name_end < doc.size() && doc[t.name_end] != '/') {
          size_t gt = FindQuotedTagEnd(doc, t.name_end);
          if (gt == kNotFound) return std::nullopt;
          return TagSpan{i, gt};
        }
        i = AfterStartTag(doc, t);
        if (i == kNotFound) return std::nullopt;
        break;
      }
      default:
        i = t.next;
    }
  }
  return std::nullopt;
}

CloseTags FindCloseTags(std::string_view doc, size_t from, std::string_view name, std::string_view stop) {
  CloseTags found;
  size_t i = from;
  while ((i = doc.find('<', i)) != kNotFound) {
    Token t = Classify(doc, i);
    switch (t.kind) {
      case Kind::kSwallowed:
        return found;
      case Kind::kStartTag:
        i = AfterStartTag(doc, t);
        if (i == kNotFound) return found;
        break;
      case Kind::kEndTag: {
        const std::string_view tag = doc.substr(t.name_begin, t.name_end - t.name_begin);
        const bool is_stop = EqualFoldAscii(tag, stop);
        if (is_stop || (found.name == kNotFound && EqualFoldAscii(tag, name))) {
          size_t j = t.name_end;
          while (j < doc.size() && IsHtmlSpace(doc[j])) j++;
          if (j < doc.size() && doc[j] == '>') {
            if (is_stop) {
              found.stop = i;
              return found;
            }
            found.name = i;
          }
        }
        i = t.next;
        break;
      }
      default:
        i = t.next;
    }
  }
  return found;
}

size_t FindCloseTag(std::string_view doc, size_t from, std::string_view name) {
  return FindCloseTags(doc, from, name, name).stop;
}

}  // namespace fernwick::htmlutil
