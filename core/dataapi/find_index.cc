// The lists of matches a finder keeps (see FindOptions::fixed_tree): every
// node of the page numbered in document order, and per selector its matches
// by number, made once the selector's searches have looked at as many nodes
// as the page has; a context's matches are then the numbers inside its
// subtree's range.
#include "core/dataapi/find.h"

#include <algorithm>

#include "lib/html/walk.h"

namespace fernwick::dataapi {

html::Node* Finder::PaidFor(size_t walked, const html::Node* context) {
  // Small searches never pay for a list of the whole page.
  if (walked < kIndexAfter) return nullptr;
  html::Node* root = context->document() != nullptr ? context->document()->root() : nullptr;
  if (root == nullptr) return nullptr;
  if (page_nodes_ == 0) {
    for (const html::Node* n = root; n != nullptr; n = html::NextInTree(n, root)) {
      page_nodes_++;
      page_elements_ += n->is_element();
    }
    visited_ += page_nodes_;
  }
  // The lists cost some tens of bytes a node: a page too large for them is
  // searched by walks.
  if (page_nodes_ > kMaxIndexedNodes) return nullptr;
  return walked >= page_nodes_ ? root : nullptr;
}

void Finder::NoteWalk(const CompiledSelector& cs, html::Node* context, size_t looked) {
  if (!(options_.fixed_tree || options_.told_of_changes) || cs.anchored()) return;
  Matches& m = matches_[&cs];
  m.walked += looked;
  if (m.built) return;
  if (html::Node* root = PaidFor(m.walked, context)) Build(cs, root, &m);
}

void Finder::Number(html::Node* root) {
  if (!places_.empty()) return;
  places_.Reserve(page_elements_ + 1);  // and the root
  uint32_t pos = 0;
  places_[root] = Place{pos, pos};
  pos++;
  html::Node* n = root->first_child();
  while (n != nullptr) {
    visited_++;
    // Only elements are contexts and matches: other nodes take a number
    // but no entry.
    if (n->is_element()) {
      places_[n] = Place{pos, pos};
      page_hides_ = page_hides_ || HidesBelow(n, options_.keep_templates);
    }
    pos++;
    if (n->first_child() != nullptr) {
      n = n->first_child();
      continue;
    }
    while (n != root && n->next_sibling() == nullptr) {
      n = n->parent();
      places_[n].last = pos - 1;
    }
    if (n == root) break;
    n = n->next_sibling();
  }
  places_[root].last = pos - 1;
}

void Finder::Build(const CompiledSelector& cs, html::Node* root, Matches* m) {
  // The same walk as Walk's, from the page's root.
  Number(root);
  CompiledSelector::TestCaches caches;
  html::WalkBelow(root, [&](html::Node* n) {
    visited_++;
    if (!n->is_element()) return html::WalkStep::kEnter;
    if (HidesBelow(n, options_.keep_templates)) return html::WalkStep::kSkip;
    if (cs.Test(n, &caches) && (options_.keep_rules_tags || !IsRulesTag(n))) m->at.emplace_back(places_[n].first, n);
    return html::WalkStep::kEnter;
  });
  m->built = true;
}

bool Finder::Pickable(const CompiledSelector& cs) {
  if (cs.anchored() || !cs.folded_attrs().empty()) return false;
  for (const CompiledGroup& g : cs.groups()) {
    if (!g.positional_only) return false;
  }
  return true;
}

void Finder::NotePick(const CompiledSelector& cs, html::Node* context, size_t looked) {
  if (!(options_.fixed_tree || options_.told_of_changes) || !Pickable(cs)) return;
  Picks& p = picks_[&cs];
  p.walked += looked;
  if (p.built) return;
  html::Node* root = PaidFor(p.walked, context);
  if (root == nullptr) return;
  Number(root);
  p.groups.resize(cs.groups().size());
  for (size_t g = 0; g < cs.groups().size(); ++g) {
    html::MatchCache cache;
    for (html::Node* n = root->first_child(); n != nullptr; n = html::NextInTree(n, root)) {
      visited_++;
      if (n->is_element() && cs.groups()[g].matcher.Matches(n, &cache)) p.groups[g].emplace_back(places_[n].first, n);
    }
  }
  p.built = true;
}

bool Finder::PickFromIndex(const CompiledSelector& cs, html::Node* context, std::vector<html::Node*>* out) {
  if (!(options_.fixed_tree || options_.told_of_changes) || !Pickable(cs)) return false;
  auto p = picks_.find(&cs);
  if (p == picks_.end() || !p->second.built) return false;
  const Place* place = places_.Find(context);
  if (place == nullptr) return false;
  auto before = [](const std::pair<uint32_t, html::Node*>& a, uint32_t b) { return a.first < b; };
  std::vector<html::Node*> kept;
  for (size_t g = 0; g < cs.groups().size(); ++g) {
    const CompiledGroup& group = cs.groups()[g];
    const auto& at = p->second.groups[g];
    auto lo = std::lower_bound(at.begin(), at.end(), place->first + 1, before);
    auto hi = std::lower_bound(lo, at.end(), place->last + 1, before);
    visited_++;
    const long long count = hi - lo;
    const long long idx = group.pick < 0 ? count + group.pick : group.pick;
    if (!group.picks || idx < 0 || idx >= count) continue;
    html::Node* m = (lo + idx)->second;
    if (std::find(kept.begin(), kept.end(), m) == kept.end()) kept.push_back(m);
  }
  if (kept.size() > 1) {
    std::sort(kept.begin(), kept.end(), [&](const html::Node* a, const html::Node* b) {
      return places_[a].first < places_[b].first;
    });
  }
  // Below a visible context a match is hidden exactly when it is hidden in
  // the page.
  for (html::Node* m : kept) {
    if ((options_.keep_rules_tags || !IsRulesTag(m)) && !HiddenInPage(m)) out->push_back(m);
  }
  return true;
}

bool Finder::FromIndex(const CompiledSelector& cs, html::Node* context, bool first_only, std::vector<html::Node*>* out) {
  if (!(options_.fixed_tree || options_.told_of_changes) || cs.anchored()) return false;
  auto m = matches_.find(&cs);
  if (m == matches_.end() || !m->second.built) return false;
  const Place* place = places_.Find(context);
  if (place == nullptr) return false;
  const auto& at = m->second.at;
  auto it = std::lower_bound(at.begin(), at.end(), place->first + 1,
                             [](const std::pair<uint32_t, html::Node*>& a, uint32_t b) { return a.first < b; });
  for (; it != at.end() && it->first <= place->last; ++it) {
    visited_++;
    out->push_back(it->second);
    if (first_only) break;
  }
  return true;
}

}  // namespace fernwick::dataapi
