// Fuzz target: field writes into random pages keep every byte outside the
// ranges the write reports, and the page reads back the written value.
//
// Input: one byte that picks the element, the page, a NUL byte, the value.
// The element is one of the page's content elements (in document order of
// the tags below); the write goes through caller rules {"v": "tag:eq(k)"}.
// A write may fail (refused places, selectors); a write that succeeds must
// give HTML that is the page with each reported range replaced, and reading
// the same rules from it must give the value as a text write leaves it
// (trimmed as the reader trims). The same value written by the bare tag
// name (a field write) must give the bytes a write over the whole tree gives.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "core/data/rules/document.h"
#include "core/data/rules/extract.h"
#include "core/data/rules/find.h"
#include "core/data/rules/texts.h"
#include "core/data/rules/write_document.h"

namespace {

namespace dataapi = fernwick::dataapi;

// Elements that hold text when parsed again.
constexpr std::string_view kTags[] = {"p",  "li", "td",      "th", "span", "div",     "b",     "i",
                                      "a",  "h1", "h2",      "em", "dd",   "dt",      "label", "button",
                                      "option", "textarea", "section", "caption", "u", "small", "title"};

void Check(bool ok, const char* what) {
  if (!ok) {
    std::fprintf(stderr, "write fuzz: %s\n", what);
    std::abort();
  }
}

// The value with what a text write cannot carry through a page taken out:
// bytes of malformed UTF-8 and control characters other than tab and line
// feed (CR becomes a reference and comes back).
std::string Sanitize(std::string_view in) {
  std::string out;
  for (unsigned char c : in) {
    if (c >= 0x80 || (c < 0x20 && c != '\t' && c != '\n' && c != '\r') || c == 0x7f) continue;
    out.push_back(static_cast<char>(c));
  }
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 2) return 0;
  std::string_view in(reinterpret_cast<const char*>(data) + 1, size - 1);
  const size_t pick = data[0];
  size_t nul = in.find('\0');
  if (nul == std::string_view::npos) return 0;
  std::string page(in.substr(0, nul));
  std::string value = Sanitize(in.substr(nul + 1));

  auto doc = dataapi::ParseBytes(page);
  if (!doc) return 0;
  std::vector<std::string> rules;
  for (std::string_view tag : kTags) {
    auto found = dataapi::Find(doc->Root(), tag);
    if (!found) continue;
    for (size_t k = 0; k < found->size(); ++k) rules.push_back(std::string(tag) + ":eq(" + std::to_string(k) + ")");
  }
  if (rules.empty()) return 0;
  dataapi::Object r;
  r.Set("v", dataapi::Value(rules[pick % rules.size()]));
  const dataapi::Value rule_value(std::move(r));
  dataapi::Object d;
  d.Set("v", dataapi::Value(value));
  const dataapi::Value data_value(std::move(d));

  // The same value by the bare tag (its first match): a field write, which
  // on a plain page builds the tree only that far, writes exactly what a
  // write over the whole tree writes.
  {
    std::string first = rules[pick % rules.size()];
    dataapi::Object fr;
    fr.Set("v", dataapi::Value(first.substr(0, first.find(':'))));
    const dataapi::Value field_rules(std::move(fr));
    auto part = dataapi::WriteDocumentWithRules(page, data_value, field_rules);
    auto whole = dataapi::WriteDocumentWithRules(page, data_value, field_rules, nullptr, {.whole_tree = true});
    Check(part.has_value() == whole.has_value(), "a field write and a whole-tree write disagree on failing");
    if (part) {
      Check(part->HTML == whole->HTML, "a field write wrote other bytes than a whole-tree write");
      Check(part->Stale == whole->Stale && part->Edits.size() == whole->Edits.size(),
            "a field write reports otherwise than a whole-tree write");
    }
  }

  // By the page's own rules tag for that tag, twice under one name: the
  // second write starts from the tree the first left and writes what a
  // write that parses the page writes.
  {
    std::string first = rules[pick % rules.size()];
    const std::string tagged = "<script type=\"application/json\" data-rules-name=\"api\" data-rules-version=\"1\">"
                               "{\"v\": \"" + first.substr(0, first.find(':')) + "\"}</script>" + page;
    dataapi::WriteOptions named;
    named.memo_key = "fuzz";
    auto once = dataapi::WriteDocument(tagged, data_value, "", nullptr, named);
    if (once) {
      dataapi::Object d2;
      d2.Set("v", dataapi::Value(value + " again"));
      const dataapi::Value again_value(std::move(d2));
      auto again = dataapi::WriteDocument(once->HTML, again_value, "", nullptr, named);
      auto fresh = dataapi::WriteDocument(once->HTML, again_value);
      Check(again.has_value() == fresh.has_value(), "a write from a kept tree and a fresh write disagree on failing");
      if (again) {
        Check(again->HTML == fresh->HTML, "a write from a kept tree wrote other bytes than a fresh write");
        Check(again->Edits.size() == fresh->Edits.size(), "a write from a kept tree reports other ranges");
      }
    }
  }

  auto got = dataapi::WriteDocumentWithRules(page, data_value, rule_value);
  if (!got) return 0;

  // Every byte outside the reported ranges is the page's own.
  std::string rebuilt;
  size_t at = 0;
  for (const dataapi::SpliceEdit& e : got->Edits) {
    Check(at <= e.start && e.start <= e.end && e.end <= page.size(), "ranges out of order or past the page");
    rebuilt.append(page, at, e.start - at).append(e.text);
    at = e.end;
  }
  rebuilt.append(page, at);
  Check(rebuilt == got->HTML, "bytes outside the reported ranges changed");
  Check(got->Changed == (got->HTML != page), "Changed does not say whether the bytes changed");
  if (!got->Changed) Check(got->Edits.empty(), "an unchanged page reports ranges");

  // Reading back gives the written value.
  auto after = dataapi::ParseBytes(got->HTML);
  Check(after.has_value(), "the written page does not parse");
  auto read = dataapi::Extract(*after, rule_value);
  Check(read.has_value(), "the written page does not read");
  const dataapi::Value* v = read->IsObject() ? read->object().Get("v") : nullptr;
  Check(v != nullptr && v->IsText(), "the written value is not read back");
  Check(v->text() == dataapi::TrimJS(value), "the value read back differs from the value written");
  return 0;
}
