#include "core/dataapi/tree_memo.h"

#include <algorithm>
#include <utility>

#include "lib/html/dom.h"

namespace fernwick::dataapi {
namespace {

constexpr size_t kNone = static_cast<size_t>(-1);

// The next node in document order below scope (template contents are not
// kept in these trees).
const html::Node* NextIn(const html::Node* n, const html::Node* scope) {
  if (n->first_child() != nullptr) return n->first_child();
  while (n != nullptr && n != scope) {
    if (n->next_sibling() != nullptr) return n->next_sibling();
    n = n->parent();
  }
  return nullptr;
}

bool SameNode(const html::Node* a, const html::Node* b) {
  if (a->type() != b->type()) return false;
  if (a->is_element()) return a->ns() == b->ns() && a->tag() == b->tag() && a->attributes() == b->attributes();
  if (a->type() == html::NodeType::kText || a->type() == html::NodeType::kComment) return a->data() == b->data();
  return false;
}

// Where a position of the bytes before the edits lands after them; kNone
// for a position strictly inside an edit.
struct Shifter {
  const std::vector<SpliceEdit>& edits;
  size_t Map(size_t x) const {
    long long delta = 0;
    for (const SpliceEdit& e : edits) {
      if (x <= e.start) break;
      if (x < e.end) return kNone;
      delta += static_cast<long long>(e.text.size()) - static_cast<long long>(e.end - e.start);
    }
    return static_cast<size_t>(static_cast<long long>(x) + delta);
  }
  html::Span Map(html::Span s) const {
    if (s == html::kNoSpan) return s;
    return html::Span{Map(s.begin), Map(s.end)};
  }
};

// The element of parsed whose start tag begins at offset.
const html::Node* FirstTagAt(const html::Node* root, size_t offset) {
  for (const html::Node* n = root; n != nullptr; n = NextIn(n, root))
    if (n->is_element() && n->start_tag() != html::kNoSpan && n->start_tag().begin == offset) return n;
  return nullptr;
}

// Gives region (in tree) the spans of its markup text parsed alone, moved
// to at; false when that parse does not give the region's nodes exactly.
bool SpansFromMarkup(html::Node* region, std::string_view text, size_t at) {
  // Parsed as the body of a page of its own, and as plain markup, as the
  // page's tree was built from plain markup (token spans do not depend on
  // what stands around the tokens).
  constexpr std::string_view kOpening = "<!DOCTYPE html><html><head></head><body>";
  auto parsed = ParseBytes(std::string(kOpening) + std::string(text));
  if (!parsed || !parsed->Tree().plain()) return false;
  const html::Node* mine = FirstTagAt(parsed->Root(), kOpening.size());
  if (mine == nullptr) return false;
  const html::Node* a = region;
  const html::Node* b = mine;
  auto moved = [at, skip = kOpening.size()](html::Span s) {
    return s == html::kNoSpan ? s : html::Span{s.begin - skip + at, s.end - skip + at};
  };
  while (a != nullptr && b != nullptr) {
    if (!SameNode(a, b) || a->IsHtml("template")) return false;
    // The region's extent is its markup's, end tag included.
    if (a == region &&
        (b->end_tag() == html::kNoSpan ? b->start_tag().end : b->end_tag().end) != kOpening.size() + text.size())
      return false;
    const_cast<html::Node*>(a)->set_spans(moved(b->start_tag()), moved(b->end_tag()));
    a = NextIn(a, region);
    b = NextIn(b, mine);
  }
  return a == nullptr && b == nullptr;
}

}  // namespace

bool MoveSpans(Document& tree, const std::vector<SpliceEdit>& edits, std::string_view after) {
  if (edits.empty()) return true;
  const Shifter shift{edits};
  // The regions: the outermost element whose start tag begins an edit.
  std::vector<html::Node*> regions(edits.size(), nullptr);
  html::Node* root = tree.Root();
  for (const html::Node* n = root; n != nullptr;) {
    if (n->IsHtml("template")) return false;
    const html::Span s = n->start_tag();
    if (n->is_element() && s != html::kNoSpan) {
      for (size_t i = 0; i < edits.size(); ++i) {
        if (s.begin != edits[i].start || regions[i] != nullptr) continue;
        regions[i] = const_cast<html::Node*>(n);
      }
    }
    if (std::find(regions.begin(), regions.end(), n) != regions.end()) {
      // Skip the region's own nodes; they take their markup's spans.
      const html::Node* up = n;
      n = nullptr;
      while (up != nullptr && up != root) {
        if (up->next_sibling() != nullptr) {
          n = up->next_sibling();
          break;
        }
        up = up->parent();
      }
      continue;
    }
    const html::Span start = shift.Map(n->start_tag()), end = shift.Map(n->end_tag());
    if ((n->start_tag() != html::kNoSpan && (start.begin == kNone || start.end == kNone)) ||
        (n->end_tag() != html::kNoSpan && (end.begin == kNone || end.end == kNone)))
      return false;
    const_cast<html::Node*>(n)->set_spans(start, end);
    n = NextIn(n, root);
  }
  size_t delta_before = 0;  // where each edit's text begins in after
  long long delta = 0;
  for (size_t i = 0; i < edits.size(); ++i) {
    if (regions[i] == nullptr) return false;
    delta_before = static_cast<size_t>(static_cast<long long>(edits[i].start) + delta);
    if (after.substr(delta_before, edits[i].text.size()) != edits[i].text) return false;
    if (!SpansFromMarkup(regions[i], edits[i].text, delta_before)) return false;
    delta += static_cast<long long>(edits[i].text.size()) - static_cast<long long>(edits[i].end - edits[i].start);
  }
  return true;
}

std::shared_ptr<Document> TreeMemo::Take(const std::string& key, std::string_view page) {
  Entry found;
  {
    std::lock_guard<std::mutex> l(mu_);
    for (auto it = entries_.begin(); it != entries_.end(); ++it) {
      if (it->key != key) continue;
      if (it->page.size() == page.size()) found = std::move(*it);
      entries_.erase(it);
      break;
    }
  }
  // Compared outside the lock: the entry is this caller's now.
  if (!found.tree || found.page != page || found.tree.use_count() != 1) return nullptr;
  return std::move(found.tree);
}

void TreeMemo::Keep(const std::string& key, std::string page, std::shared_ptr<Document> tree) {
  std::lock_guard<std::mutex> l(mu_);
  for (auto it = entries_.begin(); it != entries_.end();) it = it->key == key ? entries_.erase(it) : it + 1;
  if (!tree || page.size() > kBytes) return;
  entries_.push_back(Entry{key, std::move(page), std::move(tree)});
  size_t held = 0;
  for (const Entry& e : entries_) held += e.page.size();
  while (entries_.size() > kEntries || held > kBytes) {
    held -= entries_.front().page.size();
    entries_.pop_front();
  }
}

void TreeMemo::Drop(const std::string& key) {
  std::lock_guard<std::mutex> l(mu_);
  for (auto it = entries_.begin(); it != entries_.end();) it = it->key == key ? entries_.erase(it) : it + 1;
}

TreeMemo& SharedTreeMemo() {
  static TreeMemo memo;
  return memo;
}

}  // namespace fernwick::dataapi
