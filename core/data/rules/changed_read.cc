#include "core/data/rules/changed_read.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "core/data/rules/extract.h"
#include "core/data/rules/find.h"
#include "core/data/rules/rules_tag.h"
#include "core/data/rules/selector_gate.h"
#include "core/data/rules/sheet_codec.h"
#include "core/data/rules/texts.h"
#include "lib/base/common_prefix.h"
#include "lib/html/render.h"
#include "lib/html/simple_tree.h"
#include "lib/html/walk.h"

namespace fernwick::dataapi {

// What every version of a page read through one chain of records shares.
struct ListRules {
  std::string version;                   // the rules tag's version
  std::string key;                       // the list's top-level key
  Value item_rule;                       // the list rule's item rule
  CompiledSelector list;                 // the list rule's selector
  std::vector<CompiledSelector> others;  // the selectors of the other top-level rules
  std::string open;                      // doctype, html, head, body and the container's ancestors down to it
  std::string close;                     // their end tags
  size_t depth = 0;                      // elements from the body's first child down to the container
  size_t Bytes() const { return sizeof(*this) + open.size() + close.size() + others.size() * sizeof(CompiledSelector); }
};

class ListRecord {
 public:
  std::shared_ptr<const ListRules> rules;
  size_t page_size = 0;
  size_t open_end = 0;     // where the container's content starts
  size_t close_start = 0;  // where the container's end tag starts
  std::vector<html::Span> items;  // each item's element, start tag to end tag, in order
};

size_t RecordBytes(const ListRecord& record) {
  return sizeof(record) + record.items.capacity() * sizeof(html::Span) + record.rules->Bytes();
}

const std::string& RecordKey(const ListRecord& record) { return record.rules->key; }

namespace {

constexpr size_t kCompareBlock = 4096;

// How many bytes a and b share at their end, at most limit.
size_t CommonSuffix(std::string_view a, std::string_view b, size_t limit) {
  const char* ea = a.data() + a.size();
  const char* eb = b.data() + b.size();
  size_t i = 0;
  while (i + kCompareBlock <= limit && std::memcmp(ea - i - kCompareBlock, eb - i - kCompareBlock, kCompareBlock) == 0) {
    i += kCompareBlock;
  }
  while (i < limit && ea[-1 - static_cast<ptrdiff_t>(i)] == eb[-1 - static_cast<ptrdiff_t>(i)]) ++i;
  return i;
}

ExtractOptions GuardOptions(const std::string& version) {
  ExtractOptions options;
  options.version = version;
  options.codecs = &DefaultCodecs();
  options.view = std::string(kDigestView);
  return options;
}

// Every selector compiles and depends only on elements and their ancestors;
// anchored ones only when allowed (they need an element context).
bool CompileAll(const std::vector<std::string>& texts, bool anchored_ok, std::vector<CompiledSelector>* out) {
  for (const std::string& text : texts) {
    auto cs = CompileSelector(text);
    if (!cs || !cs->LooksOnlyUp() || (cs->anchored() && !anchored_ok)) return false;
    if (out != nullptr) out->push_back(std::move(*cs));
  }
  return true;
}

// Whether every element below root is closed by its own end tag (void
// elements aside), none is a script and none matches any of others.
bool QuietBelow(const html::Node* root, const std::vector<CompiledSelector>& others) {
  std::vector<CompiledSelector::TestCaches> caches(others.size());
  bool quiet = true;
  html::WalkBelow(root, [&](html::Node* n) {
    if (!n->is_element()) return html::WalkStep::kEnter;
    const bool is_void = n->ns() == html::Namespace::kHtml && html::IsVoidElement(n->tag());
    quiet = !n->IsHtml("script") && (is_void || n->end_tag() != html::kNoSpan);
    for (size_t k = 0; quiet && k < others.size(); ++k) quiet = !others[k].Test(n, &caches[k]);
    return quiet ? html::WalkStep::kEnter : html::WalkStep::kStop;
  });
  return quiet;
}

// The element children of n, in order.
std::vector<html::Node*> ElementChildren(const html::Node* n) {
  std::vector<html::Node*> out;
  for (html::Node* c = n->first_child(); c != nullptr; c = c->next_sibling()) {
    if (c->is_element()) out.push_back(c);
  }
  return out;
}

// The record of a page read whole: doc is its tree, data and tag its read.
std::shared_ptr<const ListRecord> MakeRecord(std::string_view page, Document& doc, const ReadResult& read,
                                             const RulesTag& tag) {
  if (!doc.Tree().plain() || doc.Tree().partial() || page.starts_with(kByteOrderMark)) return nullptr;
  if (doc.Tree().quirks_mode() == html::QuirksMode::kLimitedQuirks) return nullptr;
  if (!read.Found || !read.Fast || !tag.rules.IsObject() || !read.Data.IsObject()) return nullptr;
  auto rules = std::make_shared<ListRules>();
  rules->version = tag.version;
  const ExtractOptions options = GuardOptions(tag.version);
  const Member* list_rule = nullptr;
  std::vector<std::string> other_selectors;
  for (const Member& m : tag.rules.object().Members()) {
    if (m.value.IsList() && m.key != kProtoKey && list_rule == nullptr) {
      list_rule = &m;
      continue;
    }
    RuleReach reach = ReachOf(m.value, 1, options);
    if (reach.lists || reach.codecs || reach.context || reach.errors) return nullptr;
    other_selectors.insert(other_selectors.end(), reach.selectors.begin(), reach.selectors.end());
  }
  if (list_rule == nullptr) return nullptr;
  const List& rule = list_rule->value.list();
  if (rule.empty() || !rule[0].IsText()) return nullptr;
  rules->key = list_rule->key;
  rules->item_rule = rule.size() >= 2 ? rule[1] : Value();
  RuleReach item = ReachOf(rules->item_rule, 2, options);
  if (item.codecs || item.errors || !CompileAll(item.selectors, true, nullptr)) return nullptr;
  std::vector<CompiledSelector> list;
  if (!CompileAll({rule[0].text()}, false, &list)) return nullptr;
  rules->list = std::move(list[0]);
  if (!CompileAll(other_selectors, false, &rules->others)) return nullptr;

  // The list's visible matches are as many as its items; when the first
  // one's parent has that many element children, each a visible match,
  // they are those children, in order.
  const Value* items = read.Data.object().Get(rules->key);
  if (items == nullptr || !items->IsList() || items->list().empty()) return nullptr;
  Finder finder;
  auto first = finder.First(doc.Root(), rules->list);
  if (!first || *first == nullptr) return nullptr;
  html::Node* container = (*first)->parent();
  if (container == nullptr || !container->is_element()) return nullptr;
  const std::vector<html::Node*> children = ElementChildren(container);
  if (children.size() != items->list().size()) return nullptr;
  auto record = std::make_shared<ListRecord>();
  record->items.reserve(children.size());
  CompiledSelector::TestCaches caches;
  for (const html::Node* m : children) {
    if (!rules->list.Test(m, &caches) || m->HasAttribute(kCmsTemplateAttr) || IsNoData(m)) return nullptr;
    if (m->start_tag() == html::kNoSpan || m->end_tag() == html::kNoSpan) return nullptr;
    record->items.push_back(html::Span{m->start_tag().begin, m->end_tag().end});
  }
  if (container->start_tag() == html::kNoSpan || container->end_tag() == html::kNoSpan) return nullptr;
  if (!QuietBelow(container, rules->others)) return nullptr;

  // The container's ancestors, from the html element down to it; no other
  // rule reads them.
  std::vector<const html::Node*> chain;
  for (const html::Node* n = container; n != nullptr && n->is_element(); n = n->parent()) chain.push_back(n);
  std::reverse(chain.begin(), chain.end());
  if (chain.size() < 3 || !chain[0]->IsHtml("html") || chain[0]->parent() != doc.Root() || !chain[1]->IsHtml("body")) {
    return nullptr;
  }
  for (const CompiledSelector& other : rules->others) {
    for (const html::Node* n : chain) {
      if (other.Test(n)) return nullptr;
    }
  }
  if (doc.Tree().quirks_mode() == html::QuirksMode::kNoQuirks) rules->open = "<!DOCTYPE html>";
  for (size_t i = 0; i < chain.size(); ++i) {
    const html::Span st = chain[i]->start_tag();
    if (st == html::kNoSpan) return nullptr;
    rules->open.append(page.substr(st.begin, st.size()));
    if (i == 0) rules->open.append("<head></head>");
  }
  for (size_t i = chain.size(); i-- > 0;) rules->close += "</" + chain[i]->tag() + ">";
  rules->depth = chain.size() - 2;
  record->rules = std::move(rules);
  record->page_size = page.size();
  record->open_end = container->start_tag().end;
  record->close_start = container->end_tag().begin;
  return record;
}

}  // namespace

base::Result<RecordedRead> ReadGuardDocumentRecorded(std::string_view page) {
  // One look through the bytes serves both reads.
  return ReadGuardDocumentRecorded(page, LookThrough(page));
}

base::Result<RecordedRead> ReadGuardDocumentRecorded(std::string_view page, const PageLook& look) {
  if (!look.rules_name) return RecordedRead{TRY(ReadGuardDocument(page, look)), nullptr};
  Document doc = TRY(ParseBytes(page));
  doc.SetGridsIn(page.size(), look.grids);
  RecordedRead out{TRY(ReadGuardDocument(page, doc)), nullptr};
  if (out.read.codec_keys.Len() == 0 && out.read.result.Found) {
    auto tag = FindRulesIn(doc, kApiRulesToken);
    if (tag && *tag) out.record = MakeRecord(page, doc, out.read.result, **tag);
  }
  return out;
}

std::optional<ListChange> ReadChangedList(const ListRecord& record, std::string_view before,
                                          const Value& before_data, std::string_view page) {
  const ListRules& rules = *record.rules;
  if (before.size() != record.page_size || !before_data.IsObject()) return std::nullopt;
  const Value* old_items = before_data.object().Get(rules.key);
  if (old_items == nullptr || !old_items->IsList() || old_items->list().size() != record.items.size()) {
    return std::nullopt;
  }
  // The changed stretch, widened to the item boundaries around it.
  // An insertion that begins as the container's end tag does may be
  // matched a few bytes into that tag: it is placed before the tag instead.
  const size_t prefix = std::min(base::CommonPrefixSize(before, page), record.close_start);
  if (prefix < record.open_end) return std::nullopt;
  const size_t suffix = CommonSuffix(before, page, std::min(before.size(), page.size()) - prefix);
  const size_t change_end = before.size() - suffix;
  if (change_end > record.close_start) return std::nullopt;
  const auto& items = record.items;
  const size_t first = static_cast<size_t>(
      std::upper_bound(items.begin(), items.end(), prefix, [](size_t p, const html::Span& s) { return p < s.end; }) -
      items.begin());
  const size_t last = static_cast<size_t>(
      std::lower_bound(items.begin(), items.end(), change_end,
                       [](const html::Span& s, size_t p) { return s.begin < p; }) -
      items.begin());
  const size_t from = first == 0 ? record.open_end : items[first - 1].end;
  const size_t to = last == items.size() ? record.close_start : items[last].begin;
  const ptrdiff_t grew = static_cast<ptrdiff_t>(page.size()) - static_cast<ptrdiff_t>(before.size());
  const ptrdiff_t new_to = static_cast<ptrdiff_t>(to) + grew;
  if (new_to < static_cast<ptrdiff_t>(from)) return std::nullopt;
  const std::string_view stretch = page.substr(from, static_cast<size_t>(new_to) - from);
  if (stretch.find(kGridOpen) != std::string_view::npos) return std::nullopt;

  // The stretch built inside copies of the container and its ancestors.
  std::string markup;
  markup.reserve(rules.open.size() + stretch.size() + rules.close.size());
  markup.append(rules.open).append(stretch).append(rules.close);
  std::unique_ptr<html::Document> tree = html::BuildSimpleTree(markup);
  if (tree == nullptr) return std::nullopt;
  const html::Node* html_el = nullptr;
  for (const html::Node* c = tree->root()->first_child(); c != nullptr; c = c->next_sibling()) {
    if (c->is_element()) html_el = c;
  }
  if (html_el == nullptr || html_el->last_child() == nullptr || !html_el->last_child()->IsHtml("body")) {
    return std::nullopt;
  }
  html::Node* container = html_el->last_child();
  for (size_t i = 0; i < rules.depth; ++i) {
    container = container->first_child();
    if (container == nullptr || !container->is_element()) return std::nullopt;
  }
  if (container->end_tag().begin != rules.open.size() + stretch.size() || !QuietBelow(container, rules.others)) {
    return std::nullopt;
  }
  Document doc(std::move(tree));
  Finder finder;
  auto matches = finder.All(container, rules.list);
  if (!matches || ElementChildren(container) != *matches) return std::nullopt;
  for (const html::Node* m : *matches) {
    if (m->start_tag() == html::kNoSpan || m->end_tag() == html::kNoSpan) return std::nullopt;  // a void item
  }
  const ExtractOptions options = GuardOptions(rules.version);
  ItemReader reader(doc, options);
  List added;
  added.reserve(matches->size());
  for (html::Node* m : *matches) {
    auto item = reader.At(m, rules.item_rule);
    if (!item) return std::nullopt;
    added.push_back(std::move(*item));
  }

  ListChange out;
  out.key = rules.key;
  out.at = first;
  out.removed = last - first;
  out.added = added.size();
  out.stretch_begin = from;
  out.stretch_end = from + stretch.size();
  out.data = before_data;
  List& list = out.data.object().Get(rules.key)->list();
  list.erase(list.begin() + static_cast<ptrdiff_t>(first), list.begin() + static_cast<ptrdiff_t>(last));
  list.insert(list.begin() + static_cast<ptrdiff_t>(first), std::make_move_iterator(added.begin()),
              std::make_move_iterator(added.end()));

  auto next = std::make_shared<ListRecord>();
  next->rules = record.rules;
  next->page_size = page.size();
  next->open_end = record.open_end;
  next->close_start = static_cast<size_t>(static_cast<ptrdiff_t>(record.close_start) + grew);
  next->items.reserve(items.size() - out.removed + out.added);
  next->items.insert(next->items.end(), items.begin(), items.begin() + static_cast<ptrdiff_t>(first));
  // Offsets in the built markup, moved to the page's.
  auto in_page = [&](size_t at) { return at - rules.open.size() + from; };
  for (const html::Node* m : *matches) {
    next->items.push_back(html::Span{in_page(m->start_tag().begin), in_page(m->end_tag().end)});
  }
  for (size_t i = last; i < items.size(); ++i) {
    next->items.push_back(html::Span{static_cast<size_t>(static_cast<ptrdiff_t>(items[i].begin) + grew),
                                     static_cast<size_t>(static_cast<ptrdiff_t>(items[i].end) + grew)});
  }
  out.record = std::move(next);
  return out;
}

}  // namespace fernwick::dataapi
