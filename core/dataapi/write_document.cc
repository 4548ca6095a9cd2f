#include "core/dataapi/write_document.h"

#include <algorithm>
#include <functional>
#include <optional>
#include <unordered_set>
#include <utility>
#include <vector>

#include "core/dataapi/code_identity.h"
#include "core/dataapi/computed.h"
#include "core/dataapi/document.h"
#include "core/dataapi/errors.h"
#include "core/dataapi/find.h"
#include "core/dataapi/rule_split.h"
#include "core/dataapi/rules_tag.h"
#include "core/dataapi/serialize.h"
#include "core/dataapi/sheet_codec.h"
#include "core/dataapi/stale_mark.h"
#include "core/dataapi/writer.h"

namespace fernwick::dataapi {

namespace {

constexpr std::string_view kBadRulesText = "Invalid extraction rules: expected a selector, array, or object.";
constexpr std::string_view kVoidElements[] = {"area", "base", "br",   "col",   "embed",  "hr",    "img",
                                              "input", "link", "meta", "param", "source", "track", "wbr"};

struct Rules {
  Value rules;
  std::string version;
};
using RulesResolver = std::function<base::Result<Rules>(Document&)>;

void CheckKeys(const Value& rules, const Value& data, DataPath& path, std::vector<std::string>* unknown) {
  if (rules.IsList() && data.IsList()) {
    if (rules.list().size() < 2 || !rules.list()[1].IsObject()) return;
    for (size_t i = 0; i < data.list().size(); ++i) {
      path.emplace_back(static_cast<int64_t>(i));
      CheckKeys(rules.list()[1], data.list()[i], path, unknown);
      path.pop_back();
    }
  } else if (rules.IsObject() && data.IsObject()) {
    for (const std::string& key : data.object().Keys()) {
      path.emplace_back(key);
      if (const Value* rule = rules.object().Get(key)) {
        CheckKeys(*rule, *data.object().Get(key), path, unknown);
      } else {
        unknown->push_back(LabelPath(path));
      }
      path.pop_back();
    }
  }
}

base::Status CheckTargets(html::Node* root, const Value& rules, const Value& data, DataPath& path,
                          std::vector<Unmatched>* unmatched) {
  if (data.IsMissing() || rules.IsNull()) return base::Ok();
  if (rules.IsObject()) {
    if (!data.IsObject()) return base::Ok();
    for (const std::string& key : rules.object().Keys()) {
      const Value* sub = data.object().Get(key);
      path.emplace_back(key);
      base::Status st = CheckTargets(root, *rules.object().Get(key), sub ? *sub : MissingValue(), path, unmatched);
      path.pop_back();
      TRY(st);
    }
    return base::Ok();
  }
  if (!rules.IsText()) return base::Ok();
  std::string_view rule = rules.text();
  if (rule.ends_with("[]") || rule == "." || rule.starts_with("@")) return base::Ok();
  std::string selector = SplitRule(rule).selector;
  if (selector.empty()) return base::Ok();
  std::vector<html::Node*> found = TRY(Find(root, selector));
  if (found.empty()) unmatched->push_back(Unmatched{LabelPath(path), selector});
  return base::Ok();
}

// The byte range of an element in the source, when it has one.
bool SpanOf(const html::Node* el, html::Span* out) {
  if (el->SourceExtent(out)) return true;
  if (el->start_tag() == html::kNoSpan) return false;
  if (!std::any_of(std::begin(kVoidElements), std::end(kVoidElements),
                   [&](std::string_view v) { return el->IsHtml(v); })) {
    return false;
  }
  *out = el->start_tag();
  return true;
}

html::Node* UpFrom(const html::Node* n) {
  html::Node* p = n->parent();
  if (p != nullptr && p->type() == html::NodeType::kFragment && p->template_host() != nullptr) return p->template_host();
  return p;
}

bool InDocument(const html::Node* n, const html::Node* root) {
  for (const html::Node* p = n; p != nullptr; p = UpFrom(p)) {
    if (p == root) return true;
  }
  return false;
}

bool Inside(const html::Node* n, const html::Node* ancestor) {
  for (const html::Node* p = UpFrom(n); p != nullptr; p = UpFrom(p)) {
    if (p == ancestor) return true;
  }
  return false;
}

// The page with only the changed elements' spans replaced, or none when the
// splice cannot be trusted.
struct Spliced {
  std::string bytes;
  Document parsed;  // the bytes parsed again
};
std::optional<Spliced> Splice(const Document& doc, const Writer& writer, std::string_view body,
                              const std::string& whole) {
  const html::Node* root = doc.Root();
  std::vector<const html::Node*> tops;
  for (const html::Node* c : writer.Changed()) {
    if (!InDocument(c, root)) continue;
    const html::Node* at = c;
    html::Span span;
    while (at != root && !(at->is_element() && !writer.Cloned().contains(at) && SpanOf(at, &span))) at = UpFrom(at);
    if (at == root || at == nullptr) return std::nullopt;
    if (std::find(tops.begin(), tops.end(), at) == tops.end()) tops.push_back(at);
  }
  std::vector<const html::Node*> outer;
  for (const html::Node* t : tops) {
    bool nested = std::any_of(tops.begin(), tops.end(), [&](const html::Node* o) { return o != t && Inside(t, o); });
    if (!nested) outer.push_back(t);
  }
  std::vector<std::pair<html::Span, const html::Node*>> spans;
  for (const html::Node* t : outer) {
    html::Span s;
    SpanOf(t, &s);
    spans.emplace_back(s, t);
  }
  std::sort(spans.begin(), spans.end(), [](const auto& a, const auto& b) { return a.first.begin > b.first.begin; });
  std::string out(body);
  size_t limit = body.size();
  for (const auto& [s, el] : spans) {
    if (s.end > limit || s.begin > s.end) return std::nullopt;
    out.replace(s.begin, s.end - s.begin, OuterHTML(doc, el));
    limit = s.begin;
  }
  auto again = ParseBytes(out);
  if (!again || OuterHTML(*again, again->Root()) != whole) return std::nullopt;
  return Spliced{std::move(out), std::move(*again)};
}

base::Result<WriteResult> Write(std::string_view page, const Value& given, const RulesResolver& resolve,
                                WriteDetails* details) {
  WriteDetails local;
  WriteDetails& d = details != nullptr ? *details : local;
  bool bom = page.starts_with(kByteOrderMark);
  std::string_view body = bom ? page.substr(kByteOrderMark.size()) : page;
  Document doc = TRY(ParseBytes(body));
  Rules rules = TRY(resolve(doc));
  const Codecs& codecs = DefaultCodecs();
  TRY(CheckCodecRules(rules.rules, rules.version, &codecs));
  Value data = WithoutMeta(rules.rules, given);

  DataPath path;
  CheckKeys(rules.rules, data, path, &d.unknown_keys);
  TRY(CheckTargets(doc.Root(), rules.rules, data, path, &d.unmatched));
  if (!d.unknown_keys.empty() || !d.unmatched.empty()) {
    return base::Fail(WriteRejected(d.unknown_keys.size(), d.unmatched.size()));
  }
  ValidateShape(rules.rules, data, path, &d.mismatches);
  if (!d.mismatches.empty()) return base::Fail(ShapeMismatch(d.mismatches.size()));

  CodeIdentity code_before = CodeIdentityOf(doc);
  Writer writer(doc, &codecs);
  TRY(writer.ApplyAt(doc.Root(), rules.rules, data, 0, path));
  d.refusals = writer.Refusals();
  if (!d.refusals.empty()) return base::Fail(WriteRefused(d.refusals.size()));

  WriteResult result;
  if (writer.Changed().empty()) {
    result.HTML = std::string(page);
    result.Spliced = true;
    result.Stale = ComputedIn(doc.Root(), rules.rules, true);
    return result;
  }
  std::string whole = OuterHTML(doc, doc.Root());
  std::optional<Document> after;
  if (std::optional<Spliced> spliced = Splice(doc, writer, body, whole)) {
    result.HTML = std::move(spliced->bytes);
    result.Spliced = true;
    after.emplace(std::move(spliced->parsed));
  } else {
    result.HTML = std::move(whole);
    after.emplace(TRY(ParseBytes(result.HTML)));
  }
  result.Changed = result.HTML != body;

  // Values only ever change content; should a write still reach what the
  // page runs, it is refused rather than saved.
  if (CodeIdentityOf(*after) != code_before) {
    d.refusals.push_back(Refusal{RefusalTarget(nullptr), std::string(kCodeChangeReason)});
    return base::Fail(WriteRefused(d.refusals.size()));
  }
  result.Stale = ComputedIn(after->Root(), rules.rules, true);
  if (result.Changed && result.Stale && ComputedIn(after->Root(), rules.rules, false)) {
    result.HTML = WithStaleMark(result.HTML);
  }
  if (bom) result.HTML.insert(0, kByteOrderMark);
  return result;
}

}  // namespace

base::Result<WriteResult> WriteDocument(std::string_view page, const Value& data, std::string_view token,
                                        WriteDetails* details) {
  std::string tok = token.empty() ? std::string(kApiRulesToken) : std::string(token);
  return Write(
      page, data,
      [&](Document& doc) -> base::Result<Rules> {
        std::optional<RulesTag> tag = TRY(FindRulesIn(doc, tok));
        if (!tag) return base::Fail(NoRulesTag(tok));
        return Rules{tag->rules, tag->version};
      },
      details);
}

base::Result<WriteResult> WriteDocumentWithRules(std::string_view page, const Value& data, const Value& rules,
                                                 WriteDetails* details) {
  if (!rules.IsList() && !rules.IsObject() && !rules.IsText()) {
    return base::Fail(RulesParseError(std::string(kBadRulesText)));
  }
  return Write(page, data, [&](Document&) -> base::Result<Rules> { return Rules{rules, "1"}; }, details);
}

}  // namespace fernwick::dataapi
