#include "core/data/rules/tree_memo.h"

#include <algorithm>
#include <utility>

#include "lib/html/dom.h"

namespace fernwick::dataapi {
namespace {

constexpr size_t kNowhere = static_cast<size_t>(-1);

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

// Where a position of the bytes before the edits lands after them; kNowhere
// for a position strictly inside an edit. The edits are disjoint and in
// byte order, so each position is placed by a binary search.
class Shifter {
 public:
  explicit Shifter(const std::vector<SpliceEdit>& edits) : edits_(edits), delta_(edits.size() + 1, 0) {
    for (size_t i = 0; i < edits.size(); ++i) {
      delta_[i + 1] = delta_[i] + static_cast<long long>(edits[i].text.size()) -
                      static_cast<long long>(edits[i].end - edits[i].start);
    }
  }
  size_t Map(size_t x) const {
    // The edits that begin before x; only the last of them can hold it.
    const size_t before = Before(x);
    if (before > 0 && x < edits_[before - 1].end) return kNowhere;
    return static_cast<size_t>(static_cast<long long>(x) + delta_[before]);
  }
  html::Span Map(html::Span s) const {
    if (s == html::kNoSpan) return s;
    return html::Span{Map(s.begin), Map(s.end)};
  }
  // How many edits begin before x.
  size_t Before(size_t x) const {
    return static_cast<size_t>(std::partition_point(edits_.begin(), edits_.end(),
                                                    [x](const SpliceEdit& e) { return e.start < x; }) -
                               edits_.begin());
  }
  // The edits that begin at x: [first, last).
  std::pair<size_t, size_t> At(size_t x) const {
    size_t last = Before(x);
    while (last < edits_.size() && edits_[last].start == x) ++last;
    return {Before(x), last};
  }

 private:
  const std::vector<SpliceEdit>& edits_;
  std::vector<long long> delta_;  // delta_[i]: what edits 0..i-1 added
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
  const Shifter shift(edits);
  // The regions: the outermost element whose start tag begins an edit.
  std::vector<html::Node*> regions(edits.size(), nullptr);
  html::Node* root = tree.Root();
  for (const html::Node* n = root; n != nullptr;) {
    if (n->IsHtml("template")) return false;
    const html::Span s = n->start_tag();
    bool region = false;
    if (n->is_element() && s != html::kNoSpan) {
      const auto [first, last] = shift.At(s.begin);
      for (size_t i = first; i < last; ++i) {
        if (regions[i] == nullptr) regions[i] = const_cast<html::Node*>(n);
        region = region || regions[i] == n;
      }
    }
    if (region) {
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
    if ((n->start_tag() != html::kNoSpan && (start.begin == kNowhere || start.end == kNowhere)) ||
        (n->end_tag() != html::kNoSpan && (end.begin == kNowhere || end.end == kNowhere)))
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
  auto tree = kept_.Take(key, page);
  // Handed out only while nobody else holds it.
  if (!tree || !*tree || tree->use_count() != 1) return nullptr;
  return std::move(*tree);
}

void TreeMemo::Keep(const std::string& key, std::string page, std::shared_ptr<Document> tree) {
  if (!tree) return kept_.Drop(key);
  kept_.Put(key, std::make_shared<const std::string>(std::move(page)), std::move(tree));
}

void TreeMemo::Keep(const std::string& key, std::shared_ptr<const std::string> page, std::shared_ptr<Document> tree) {
  if (!tree || !page) return kept_.Drop(key);
  kept_.Put(key, std::move(page), std::move(tree));
}

void TreeMemo::Drop(const std::string& key) { kept_.Drop(key); }

TreeMemo& SharedTreeMemo() {
  static TreeMemo memo;
  return memo;
}

}  // namespace fernwick::dataapi
