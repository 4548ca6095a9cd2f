#include "core/data/rules/copy_strip.h"

#include <algorithm>
#include <utility>
#include <vector>

#include "core/data/rules/document.h"
#include "lib/base/strings.h"
#include "lib/html/dom.h"

namespace fernwick::dataapi {

namespace {

constexpr std::string_view kPaidOnly = "data-paid-only";
constexpr std::string_view kNoCopyWords[] = {"no-copy", "no-copy-unless:paid-forms"};
constexpr std::string_view kVoidElements[] = {"area",  "base", "basefont", "bgsound", "br",    "col",
                                              "embed", "frame", "hr",      "img",     "input", "keygen",
                                              "link",  "meta", "param",    "source",  "track", "wbr"};

bool IsCopySpace(char c) { return c == '\t' || c == '\n' || c == '\f' || c == '\r' || c == ' '; }

bool IsCopyOnly(const html::Node* el) {
  const std::string* wisp = nullptr;
  for (const html::Attribute& a : el->attributes()) {
    if (a.ns != html::AttrNamespace::kNone) continue;
    std::string name = base::ToLower(a.key);
    if (name == kPaidOnly) return true;
    if (name == "wisp" && wisp == nullptr) wisp = &a.value;
  }
  if (wisp == nullptr) return false;
  size_t i = 0;
  while (i < wisp->size()) {
    while (i < wisp->size() && IsCopySpace((*wisp)[i])) ++i;
    size_t start = i;
    while (i < wisp->size() && !IsCopySpace((*wisp)[i])) ++i;
    std::string_view word(wisp->data() + start, i - start);
    for (std::string_view w : kNoCopyWords) {
      if (word == w) return true;
    }
  }
  return false;
}

void CollectCopyNodes(const Document& doc, const html::Node* n, std::vector<const html::Node*>* out) {
  if (n->is_element() && IsCopyOnly(n)) {
    out->push_back(n);
    return;
  }
  if (n->IsHtml("template")) {
    for (const html::Node* c : doc.TemplateChildren(n)) CollectCopyNodes(doc, c, out);
    return;
  }
  for (const html::Node* c = n->first_child(); c != nullptr; c = c->next_sibling()) CollectCopyNodes(doc, c, out);
}

size_t CopyCutStart(std::string_view page, size_t start) {
  size_t lf = page.substr(0, start).rfind('\n');
  if (lf == std::string_view::npos) return start;
  for (size_t i = lf + 1; i < start; ++i) {
    if (!IsCopySpace(page[i])) return start;
  }
  if (lf > 0 && page[lf - 1] == '\r') return lf - 1;
  return lf;
}

bool IsVoid(const html::Node* el) {
  return std::any_of(std::begin(kVoidElements), std::end(kVoidElements), [&](std::string_view v) { return el->IsHtml(v); });
}

}  // namespace

base::Result<std::string> StripCopyContent(std::string_view page) {
  std::string lower = base::ToLower(page);
  if (lower.find("wisp") == std::string::npos && lower.find(kPaidOnly) == std::string::npos) return std::string(page);
  size_t shift = page.starts_with(kByteOrderMark) ? kByteOrderMark.size() : 0;
  Document doc = TRY(ParseBytes(page));
  std::vector<const html::Node*> sections;
  CollectCopyNodes(doc, doc.Root(), &sections);
  if (sections.empty()) return std::string(page);

  std::vector<std::pair<size_t, size_t>> spans;
  for (const html::Node* el : sections) {
    html::Span span;
    bool ok = el->SourceExtent(&span);
    if (!ok && IsVoid(el) && el->start_tag() != html::kNoSpan) {
      span = el->start_tag();
      ok = true;
    }
    size_t begin = span.begin + shift, end = span.end + shift;
    ok = ok && begin < end && end <= page.size();
    if (ok && el->ns() == html::Namespace::kHtml && !IsVoid(el)) {
      html::Span start = el->start_tag();
      std::string_view tag = page.substr(start.begin + shift, start.end - start.begin);
      ok = !tag.ends_with("/>");
    }
    if (!ok) return base::Fail(std::string(kCopyStripFailure));
    spans.emplace_back(begin, end);
  }
  std::sort(spans.begin(), spans.end(), [](const auto& a, const auto& b) {
    return a.first != b.first ? a.first < b.first : a.second > b.second;
  });
  std::string out;
  out.reserve(page.size());
  size_t cursor = 0;
  for (const auto& [begin, end] : spans) {
    if (begin < cursor) return base::Fail(std::string(kCopyStripFailure));
    size_t cut = std::max(CopyCutStart(page, begin), cursor);
    out.append(page.substr(cursor, cut - cursor));
    cursor = end;
  }
  out.append(page.substr(cursor));
  return out;
}

std::optional<std::string> PageForFolderCopy(std::string_view page,
                                             const std::function<void(const base::Error&)>& log) {
  auto stripped = StripCopyContent(page);
  if (!stripped) {
    if (log) log(stripped.error());
    return std::nullopt;
  }
  return std::move(*stripped);
}

}  // namespace fernwick::dataapi
