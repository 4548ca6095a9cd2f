// The lists of matches a finder keeps (see FindOptions::fixed_tree): every
// node of the page numbered in document order, and per selector its matches
// by number, made once the selector's searches have looked at half as many
// nodes as the page has; a context's matches are then the numbers inside
// its subtree's range.
//
// The page is walked as few times as the lists allow: the walk that numbers
// it also counts it and makes the list that asked for the numbers; a list
// is made when it is first needed, not when a search of the whole page paid
// for it (that search may be the only one); and the selectors that keep one
// match by its position share one list per matcher.
#include "core/data/rules/find.h"

#include <algorithm>

#include "lib/html/walk.h"

namespace fernwick::dataapi {

html::Node* Finder::PageRoot(const html::Node* context) {
  return context->document() != nullptr ? context->document()->root() : nullptr;
}

bool Finder::PaysFor(size_t walked) const {
  return numbered_ && !places_.empty() && walked >= kIndexAfter && page_nodes_ <= PaidUpTo(walked);
}

void Finder::NoteWalk(const CompiledSelector& cs, size_t looked) {
  if (!(options_.fixed_tree || options_.told_of_changes) || cs.anchored()) return;
  matches_[&cs].walked += looked;
}

template <typename Visit>
bool Finder::Number(html::Node* root, size_t limit, Visit visit) {
  numbered_ = true;
  bool scope = false;
  size_t pos = 0;
  // The page's positions are noted while it holds at most kMaxIndexedNodes
  // nodes (and its document did not make many more); past that no list is
  // made, and only the count goes on.
  html::Document* doc = root->document();
  bool placing = doc != nullptr && doc->nodes_made() <= 2 * kMaxIndexedNodes;
  places_.clear();
  if (placing) {
    places_.assign(doc->nodes_made(), Place{});
    placed_doc_ = doc;
    places_[root->id()] = Place{0, 0};
  }
  pos++;
  // The outermost element met so far that hides what lies below it.
  const html::Node* hiding = nullptr;
  html::WalkBelowAndBack(
      root,
      [&](html::Node* n) {
        visited_++;
        if (placing && pos > kMaxIndexedNodes) {
          placing = false;
          places_.clear();
        }
        if (n->is_element()) {
          if (placing) places_[n->id()] = Place{static_cast<uint32_t>(pos), static_cast<uint32_t>(pos)};
          if (HidesBelow(n, options_.keep_templates)) {
            page_hides_ = true;
            if (hiding == nullptr) hiding = n;
          }
          scope = scope || n->HasAttribute(kScopeContextAttr);
          if (pos <= limit) visit(n, static_cast<uint32_t>(pos), hiding != nullptr);
        }
        pos++;
        // A node without children is left at once.
        if (n == hiding && n->first_child() == nullptr) hiding = nullptr;
        return html::WalkStep::kEnter;
      },
      [&](html::Node* up) {
        if (placing) places_[up->id()].last = static_cast<uint32_t>(pos - 1);
        if (up == hiding) hiding = nullptr;
      });
  if (placing) places_[root->id()].last = static_cast<uint32_t>(pos - 1);
  page_nodes_ = pos;
  // An element carrying the scope attribute stays known once seen.
  foreign_scope_ = foreign_scope_ || scope;
  scope_checked_ = true;
  return pos <= limit;
}

void Finder::Build(const CompiledSelector& cs, html::Node* root, Matches* m) {
  // The same walk as Walk's, from the page's root, counting positions as
  // Number gave them (a skipped subtree moves past its last position).
  m->at.clear();
  CompiledSelector::TestCaches caches;
  uint32_t pos = 1;
  html::WalkBelow(root, [&](html::Node* n) {
    visited_++;
    const uint32_t at = pos++;
    if (!n->is_element()) return html::WalkStep::kEnter;
    if (HidesBelow(n, options_.keep_templates)) {
      pos = PlaceOf(n)->last + 1;
      return html::WalkStep::kSkip;
    }
    if (cs.Test(n, &caches) && (options_.keep_rules_tags || !IsRulesTag(n))) m->at.Add(at, n);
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

const std::vector<Finder::GroupMatches*>& Finder::GroupListsOf(const CompiledSelector& cs) {
  auto [it, fresh] = picks_.try_emplace(&cs);
  if (fresh) {
    for (const CompiledGroup& g : cs.groups()) {
      it->second.push_back(&group_matches_.try_emplace(g.matcher.text()).first->second);
    }
  }
  return it->second;
}

// With the match cache of its walk.
struct Finder::GroupTodo {
  const html::Selector* matcher;
  GroupMatches* list;
  size_t limit;  // made in the numbering walk only if the page's count stays within
  html::MatchCache cache;
};

std::vector<Finder::GroupTodo> Finder::GroupTodos(const CompiledSelector& cs, const std::vector<GroupMatches*>& lists) {
  std::vector<GroupTodo> todo;
  for (size_t g = 0; g < lists.size(); ++g) {
    if (lists[g]->built) continue;
    if (std::any_of(todo.begin(), todo.end(), [&](const GroupTodo& t) { return t.list == lists[g]; })) continue;
    todo.push_back(GroupTodo{&cs.groups()[g].matcher, lists[g], 0, {}});
  }
  return todo;
}

void Finder::BuildGroups(const CompiledSelector& cs, const std::vector<GroupMatches*>& lists, html::Node* root) {
  std::vector<GroupTodo> todo = GroupTodos(cs, lists);
  if (todo.empty()) return;
  for (GroupTodo& t : todo) t.list->at.clear();
  // Positions as Number gave them: every node below the root in order.
  uint32_t pos = 1;
  html::WalkBelow(root, [&](html::Node* n) {
    visited_++;
    const uint32_t at = pos++;
    if (!n->is_element()) return html::WalkStep::kEnter;
    for (GroupTodo& t : todo) {
      if (t.matcher->Matches(n, &t.cache)) t.list->at.Add(at, n);
    }
    return html::WalkStep::kEnter;
  });
  for (GroupTodo& t : todo) t.list->built = true;
}

void Finder::NotePick(const CompiledSelector& cs, html::Node* context, size_t looked) {
  if (!(options_.fixed_tree || options_.told_of_changes) || !Pickable(cs)) return;
  const std::vector<GroupMatches*>& lists = GroupListsOf(cs);
  bool missing = false;
  for (GroupMatches* l : lists) {
    l->walked += looked;
    missing = missing || !l->built;
  }
  if (!missing) return;
  html::Node* root = PageRoot(context);
  if (root == nullptr) return;
  if (!numbered_) {
    // The lists whose searches have looked at enough nodes are made in the
    // numbering walk, if the page turns out small enough for them.
    std::vector<GroupTodo> todo = GroupTodos(cs, lists);
    std::erase_if(todo, [](const GroupTodo& t) { return t.list->walked < kIndexAfter; });
    if (todo.empty()) return;
    size_t limit = 0;
    for (GroupTodo& t : todo) {
      t.limit = PaidUpTo(t.list->walked);
      limit = std::max(limit, t.limit);
    }
    Number(root, limit, [&](html::Node* n, uint32_t pos, bool) {
      for (GroupTodo& t : todo) {
        if (pos <= t.limit && t.matcher->Matches(n, &t.cache)) t.list->at.Add(pos, n);
      }
    });
    for (GroupTodo& t : todo) {
      t.list->built = page_nodes_ <= t.limit;
      if (!t.list->built) t.list->at.clear();
    }
  }
  if (std::all_of(lists.begin(), lists.end(), [&](const GroupMatches* l) { return l->built || PaysFor(l->walked); })) {
    BuildGroups(cs, lists, root);
  }
}

bool Finder::PickFromIndex(const CompiledSelector& cs, html::Node* context, std::vector<html::Node*>* out) {
  if (!(options_.fixed_tree || options_.told_of_changes) || !Pickable(cs)) return false;
  const std::vector<GroupMatches*>& lists = GroupListsOf(cs);
  if (!numbered_) return false;
  const Place* place = PlaceOf(context);
  if (place == nullptr) return false;
  if (!std::all_of(lists.begin(), lists.end(), [](const GroupMatches* l) { return l->built; })) {
    // A search would look at every node below the context: when that
    // pays for the lists, they are made instead.
    const size_t below = place->last - place->first;
    if (!std::all_of(lists.begin(), lists.end(),
                     [&](const GroupMatches* l) { return l->built || PaysFor(l->walked + below); })) {
      return false;
    }
    html::Node* root = PageRoot(context);
    if (root == nullptr) return false;
    BuildGroups(cs, lists, root);
    place = PlaceOf(context);
  }
  const uint32_t first = place->first, last = place->last;
  // The picks with their positions, in document order once sorted.
  std::vector<std::pair<uint32_t, html::Node*>> kept;
  for (size_t g = 0; g < cs.groups().size(); ++g) {
    const CompiledGroup& group = cs.groups()[g];
    PlaceList& at = lists[g]->at;
    visited_++;
    if (!group.picks) continue;
    const size_t lo = at.Seek(first + 1, PlaceList::kStart);
    size_t idx = 0;
    if (group.pick >= 0) {
      if (static_cast<unsigned long long>(group.pick) >= at.size() - lo) continue;
      idx = lo + static_cast<size_t>(group.pick);
      if (at.pos(idx) > last) continue;
    } else {
      const size_t hi = at.Seek(last + 1, PlaceList::kEnd);
      const unsigned long long back = static_cast<unsigned long long>(-(group.pick + 1)) + 1;
      if (back > hi - lo) continue;
      idx = hi - static_cast<size_t>(back);
    }
    const std::pair<uint32_t, html::Node*> pick{at.pos(idx), at.node(idx)};
    if (std::find(kept.begin(), kept.end(), pick) == kept.end()) kept.push_back(pick);
  }
  if (kept.size() > 1) std::sort(kept.begin(), kept.end());
  // Below a visible context a match is hidden exactly when it is hidden in
  // the page.
  for (const auto& [pos, m] : kept) {
    if ((options_.keep_rules_tags || !IsRulesTag(m)) && !HiddenInPage(m)) out->push_back(m);
  }
  return true;
}

bool Finder::NumberingWalk(const CompiledSelector& cs, html::Node* context, std::vector<html::Node*>* out) {
  if (!(options_.fixed_tree || options_.told_of_changes) || cs.anchored() || numbered_) return false;
  const html::Document* doc = context->document();
  if (doc == nullptr || context != doc->root() || doc->nodes_made() < kIndexAfter) return false;
  Matches& m = matches_[&cs];
  if (m.built) return false;
  // The same matches as Walk's: nothing at or below an element that hides
  // what lies below it.
  CompiledSelector::TestCaches caches;
  m.at.clear();
  const size_t before = visited_;
  Number(context, SIZE_MAX, [&](html::Node* n, uint32_t pos, bool hidden) {
    if (hidden || !cs.Test(n, &caches) || (!options_.keep_rules_tags && IsRulesTag(n))) return;
    out->push_back(n);
    m.at.Add(pos, n);
  });
  m.walked += visited_ - before;
  m.built = !places_.empty() && page_nodes_ <= kMaxIndexedNodes;
  if (!m.built) m.at.clear();
  return true;
}

bool Finder::FromIndex(const CompiledSelector& cs, html::Node* context, bool first_only, std::vector<html::Node*>* out) {
  if (!(options_.fixed_tree || options_.told_of_changes) || cs.anchored()) return false;
  auto it = matches_.find(&cs);
  if (it == matches_.end()) return false;
  Matches& m = it->second;
  if (!m.built) {
    if (m.walked < kIndexAfter) return false;
    html::Node* root = PageRoot(context);
    if (root == nullptr) return false;
    if (!numbered_) {
      // Made in the numbering walk, if the page turns out small enough.
      CompiledSelector::TestCaches caches;
      m.at.clear();
      m.built = Number(root, PaidUpTo(m.walked), [&](html::Node* n, uint32_t pos, bool hidden) {
        if (!hidden && cs.Test(n, &caches) && (options_.keep_rules_tags || !IsRulesTag(n))) m.at.Add(pos, n);
      });
      if (!m.built) m.at.clear();
    }
    if (!m.built) {
      // A search of all matches would look at every node below the
      // context: that counts toward the list too.
      const Place* place = PlaceOf(context);
      const size_t below = place != nullptr && !first_only ? place->last - place->first : 0;
      if (!PaysFor(m.walked + below)) return false;
      Build(cs, root, &m);
    }
  }
  const Place* place = PlaceOf(context);
  if (place == nullptr) return false;
  for (size_t i = m.at.Seek(place->first + 1, PlaceList::kStart); i < m.at.size() && m.at.pos(i) <= place->last; ++i) {
    visited_++;
    out->push_back(m.at.node(i));
    if (first_only) break;
  }
  return true;
}

}  // namespace fernwick::dataapi
