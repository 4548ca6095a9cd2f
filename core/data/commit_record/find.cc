#include "core/data/commit_record/find.h"

#include <string>

#include "lib/base/needles.h"
#include "lib/html/tokenizer.h"

namespace fernwick::commitrecord {
namespace {

constexpr std::string_view kWorkbookAttr = "sheet-workbook";

bool HasAttr(const html::Token& t, std::string_view name) {
  for (const html::TokenAttribute& a : t.attrs) {
    if (a.name == name) return true;
  }
  return false;
}

bool IsOpening(const html::Token& t) { return t.type == html::TokenType::kStartTag && !t.self_closing; }

bool IsCommitTag(const html::Token& t) { return IsOpening(t) && t.name == "script" && HasAttr(t, kCommitAttr); }

}  // namespace

bool MentionsAttr(std::string_view page) {
  static const base::NeedleSet set({{kCommitAttr, true}});
  return set.Find(page) != 0;
}

std::optional<Bounds> Find(std::string_view page) {
  if (!MentionsAttr(page)) return std::nullopt;
  html::Tokenizer tz(page);
  html::Token t;
  while (tz.Next(&t)) {
    if (!IsCommitTag(t)) continue;
    Bounds b;
    b.TagStart = t.span.begin;
    b.BodyStart = t.span.end;
    while (tz.Next(&t)) {
      if (t.type == html::TokenType::kEndTag) {
        b.BodyEnd = t.span.begin;
        b.TagEnd = t.span.end;
        return b;
      }
    }
    return std::nullopt;
  }
  return std::nullopt;
}

std::optional<size_t> WorkbookEnd(std::string_view page) {
  html::Tokenizer tz(page);
  html::Token t;
  std::string name;
  bool found = false;
  while (!found && tz.Next(&t)) {
    if (IsOpening(t) && HasAttr(t, kWorkbookAttr)) {
      name = t.name;
      found = true;
    }
  }
  // The content of a raw-text element (script, style, textarea, ...) is text,
  // not markup: a record inserted there would not be a record and would change
  // the element's text, so such an element is no workbook.
  if (!found || html::IsRawTextElement(name)) return std::nullopt;
  long depth = 1;
  while (tz.Next(&t)) {
    if (t.name != name) continue;
    if (IsOpening(t)) {
      depth++;
    } else if (t.type == html::TokenType::kEndTag) {
      if (depth == 1) return t.span.begin;
      depth--;
    }
  }
  return std::nullopt;
}

}  // namespace fernwick::commitrecord
