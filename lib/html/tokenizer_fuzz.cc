// Fuzz target: the tokenizer's spans tile any input, attribute spans lie in
// their tag, the plain reads (OpensMarkup, TextEnd, ReadPlainTag) agree with
// it at every token of the data state, and the rewriters change only the
// bytes of their edit: setting
// an attribute on the first start tag leaves every byte before and after the
// edit as it was and reads back the value; removing any attribute of that tag
// changes bytes inside the tag only, and the tag then reads as before less
// that attribute (same other names and values, same self-closing flag).
#include <cstdint>
#include <cstdlib>
#include <cstdio>
#include <string>
#include <string_view>

#include "lib/html/rewrite.h"
#include "lib/html/tokenizer.h"

namespace {

void Check(bool ok, const char* what) {
  if (!ok) {
    fprintf(stderr, "tokenizer fuzz: %s\n", what);
    abort();
  }
}

html::Token FirstToken(std::string_view in) {
  html::Tokenizer tz(in);
  html::Token t;
  tz.Next(&t);
  return t;
}

// The tag at `at` of `after` reads as the tag at `at` of `before` without the
// attributes named `gone`.
void CheckSameTag(std::string_view before, std::string_view after, size_t at, std::string_view gone) {
  html::Token a = FirstToken(before.substr(at)), b = FirstToken(after.substr(at));
  Check(b.type == html::TokenType::kStartTag && b.name == a.name, "the tag changed kind or name");
  Check(b.self_closing == a.self_closing, "the self-closing flag changed");
  size_t k = 0;
  for (const html::TokenAttribute& x : a.attrs) {
    if (x.name == gone) continue;
    Check(k < b.attrs.size() && b.attrs[k].name == x.name && b.attrs[k].value == x.value,
          "another attribute changed");
    k++;
  }
  Check(k == b.attrs.size(), "an attribute appeared");
}

// The plain reads of the token t of the data state at `at` are the
// tokenizer's (read while skimming).
void CheckPlainReads(std::string_view in, size_t at, const html::Token& t) {
  Check(html::OpensMarkup(in, at) == (t.type != html::TokenType::kText), "OpensMarkup differs");
  if (t.type == html::TokenType::kText) Check(html::TextEnd(in, at) == t.span.end, "TextEnd differs");
  html::PlainTag tag;
  if (!html::ReadPlainTag(in, at, &tag)) return;
  html::Token got;
  html::PlainTagToken(tag, in, &got);
  Check(got.type == t.type && got.span == t.span && got.name == t.name && got.self_closing == t.self_closing &&
            got.attrs.size() == t.attrs.size(),
        "a plain tag reads otherwise");
  for (size_t i = 0; i < t.attrs.size(); i++) {
    const html::TokenAttribute &a = got.attrs[i], &want = t.attrs[i];
    Check(a.name == want.name && a.name_span == want.name_span && a.value_span == want.value_span &&
              a.quote == want.quote && a.has_value == want.has_value && !want.duplicate,
          "an attribute of a plain tag reads otherwise");
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view in(reinterpret_cast<const char*>(data), size);
  html::Tokenizer tz(in);
  html::Token t;
  size_t at = 0;
  size_t first_tag = std::string_view::npos;
  html::Token tag;
  while (tz.Next(&t)) {
    Check(t.span.begin == at && t.span.end > t.span.begin, "spans do not tile the input");
    for (const auto& a : t.attrs) {
      Check(a.name_span.begin >= t.span.begin && a.value_span.end <= t.span.end, "attribute outside its tag");
    }
    if (t.type == html::TokenType::kStartTag && first_tag == std::string_view::npos) {
      first_tag = t.span.begin;
      tag = t;
    }
    at = t.span.end;
  }
  Check(at == in.size(), "spans stop before the end");
  html::Tokenizer skim(in);
  skim.set_skim(true);
  for (;;) {
    const size_t from = skim.offset();
    const bool in_data = skim.in_data();
    if (!skim.Next(&t)) break;
    if (in_data) CheckPlainReads(in, from, t);
  }
  if (first_tag == std::string_view::npos) return 0;

  auto edit = html::SetAttributeEdit(in, first_tag, "data-f", "a\"&b");
  Check(edit.has_value(), "SetAttributeEdit failed on a start tag");
  Check(edit->span.begin >= tag.span.begin && edit->span.end <= tag.span.end, "the edit leaves the tag");
  auto set = html::SetTagAttribute(in, first_tag, "data-f", "a\"&b");
  Check(set.has_value(), "SetTagAttribute failed");
  std::string_view out = *set;
  Check(out.size() == in.size() - edit->span.size() + edit->text.size(), "set: length differs");
  Check(out.substr(0, edit->span.begin) == in.substr(0, edit->span.begin), "set: bytes before the edit changed");
  Check(out.substr(edit->span.begin + edit->text.size()) == in.substr(edit->span.end),
        "set: bytes after the edit changed");
  html::Token set_tag = FirstToken(out.substr(first_tag));
  const html::TokenAttribute* a = set_tag.Attr("data-f");
  Check(a && a->value == "a\"&b", "set: the value does not read back");

  for (const html::TokenAttribute& victim : tag.attrs) {
    auto edits = html::RemoveAttributeEdits(in, first_tag, victim.name);
    Check(edits.has_value(), "RemoveAttributeEdits failed on a start tag");
    auto removed = html::ApplyEdits(in, *edits);
    Check(removed.has_value(), "remove: edits do not apply");
    for (const html::Edit& e : *edits) {
      Check(e.span.begin > tag.span.begin && e.span.end < tag.span.end, "remove: an edit leaves the tag");
    }
    std::string_view r = *removed;
    Check(r.substr(0, tag.span.begin) == in.substr(0, tag.span.begin), "remove: bytes before the tag changed");
    size_t tail = in.size() - tag.span.end;
    Check(r.size() >= tail && r.substr(r.size() - tail) == in.substr(tag.span.end),
          "remove: bytes after the tag changed");
    CheckSameTag(in, r, first_tag, victim.name);
  }
  return 0;
}
