#include "core/dataapi/find.h"

#include <algorithm>
#include <optional>
#include <unordered_set>

#include "core/dataapi/texts.h"

namespace fernwick::dataapi {

namespace {

// How many nodes a selector's walks look at before the finder lists its
// matches in the whole page (and never before they have looked at as many
// nodes as the page has).
constexpr size_t kIndexAfter = 4096;

bool IsRulesTag(const html::Node* n) { return n->IsHtml("script") && n->HasAttribute(kRulesNameAttr); }

// True when the element is a cms-template element (when templates are not
// kept) or a no-data region: one look at its attributes for both.
bool HidesBelow(const html::Node* n, bool keep_templates) {
  for (const html::Attribute& a : n->attributes()) {
    if (a.key.size() < 4) continue;
    if (!keep_templates && a.ns == html::AttrNamespace::kNone && a.key == kCmsTemplateAttr) return true;
    if (a.key == "no-data" || a.key == "editor-ui") return true;
    if (a.key == "wisp" && IsNoData(n)) return true;
  }
  return false;
}

}  // namespace

bool Finder::HiddenContext(const html::Node* context) {
  // What was learnt of an ancestor answers for everything below it, so a
  // search below each of many nested contexts looks at each ancestor once.
  std::vector<const html::Node*> path;
  bool hidden = false;
  for (const html::Node* n = context; n != nullptr && n->is_element(); n = n->parent()) {
    auto known = hidden_.find(n);
    if (known != hidden_.end() && known->second.first == generation_) {
      hidden = known->second.second;
      break;
    }
    visited_++;
    path.push_back(n);
    if ((!options_.keep_templates && n->HasAttribute(kCmsTemplateAttr)) || IsNoData(n)) {
      hidden = true;
      break;
    }
  }
  for (const html::Node* n : path) hidden_[n] = {generation_, hidden};
  return hidden;
}

bool Finder::Hidden(const html::Node* match, const html::Node* context) {
  if (!options_.keep_rules_tags && IsRulesTag(match)) return true;
  for (const html::Node* n = match; n != nullptr && n != context && n->is_element(); n = n->parent()) {
    visited_++;
    if (!options_.keep_templates && n->HasAttribute(kCmsTemplateAttr)) return true;
    if (IsNoData(n)) return true;
  }
  return false;
}

std::vector<html::Node*> Finder::KeepVisible(std::vector<html::Node*> matches, html::Node* context, bool near) {
  std::vector<html::Node*> out;
  out.reserve(matches.size());
  if (near || matches.size() <= 1) {
    // Few steps up from each match.
    for (html::Node* m : matches) {
      if (!Hidden(m, context)) out.push_back(m);
    }
    return out;
  }
  // One walk below the context that does not enter hidden regions: the
  // matches it meets are the visible ones.
  std::unordered_set<const html::Node*> wanted(matches.begin(), matches.end());
  std::unordered_set<const html::Node*> seen;
  html::Node* n = context->first_child();
  while (n != nullptr && seen.size() < wanted.size()) {
    visited_++;
    bool enter = true;
    if (n->is_element()) {
      if ((!options_.keep_templates && n->HasAttribute(kCmsTemplateAttr)) || IsNoData(n)) {
        enter = false;
      } else if (wanted.contains(n)) {
        seen.insert(n);
      }
    }
    if (enter && n->first_child() != nullptr) {
      n = n->first_child();
      continue;
    }
    while (n != context && n->next_sibling() == nullptr) n = n->parent();
    if (n == context) break;
    n = n->next_sibling();
  }
  for (html::Node* m : matches) {
    if (seen.contains(m) && (options_.keep_rules_tags || !IsRulesTag(m))) out.push_back(m);
  }
  return out;
}

void Finder::MatchesChanged() {
  caches_.clear();
  matches_.clear();
  picks_.clear();
  places_.clear();
  page_nodes_ = 0;
}

void Finder::TreeChanged(bool scope_attribute) {
  generation_++;
  MatchesChanged();
  if (scope_attribute) {
    scope_checked_ = true;
    foreign_scope_ = true;
  }
}

bool Finder::NoForeignScope(const html::Node* context) {
  if (!scope_checked_) {
    if (anchored_walked_ < kIndexAfter) return false;
    scope_checked_ = true;
    const html::Node* root = context;
    while (root->parent() != nullptr) root = root->parent();
    for (const html::Node* n = root; n != nullptr; n = html::NextInTree(n, root)) {
      visited_++;
      if (n->is_element() && n->HasAttribute(kScopeContextAttr)) {
        foreign_scope_ = true;
        break;
      }
    }
  }
  return !foreign_scope_;
}

html::Node* Finder::PaidFor(size_t walked, const html::Node* context) {
  // Small searches never pay for a list of the whole page.
  if (walked < kIndexAfter) return nullptr;
  html::Node* root = context->document() != nullptr ? context->document()->root() : nullptr;
  if (root == nullptr) return nullptr;
  if (page_nodes_ == 0) {
    for (const html::Node* n = root; n != nullptr; n = html::NextInTree(n, root)) page_nodes_++;
    visited_ += page_nodes_;
  }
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
  places_.reserve(page_nodes_);
  uint32_t pos = 0;
  places_[root] = Place{pos, pos};
  pos++;
  html::Node* n = root->first_child();
  while (n != nullptr) {
    visited_++;
    places_[n] = Place{pos, pos};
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
  html::Node* n = root->first_child();
  while (n != nullptr) {
    visited_++;
    bool enter = true;
    if (n->is_element()) {
      if (HidesBelow(n, options_.keep_templates)) {
        enter = false;
      } else if (cs.Test(n, &caches) && (options_.keep_rules_tags || !IsRulesTag(n))) {
        m->at.emplace_back(places_[n].first, n);
      }
    }
    if (enter && n->first_child() != nullptr) {
      n = n->first_child();
      continue;
    }
    while (n != root && n->next_sibling() == nullptr) n = n->parent();
    if (n == root) break;
    n = n->next_sibling();
  }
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
  auto place = places_.find(context);
  if (place == places_.end()) return false;
  auto before = [](const std::pair<uint32_t, html::Node*>& a, uint32_t b) { return a.first < b; };
  std::vector<html::Node*> kept;
  for (size_t g = 0; g < cs.groups().size(); ++g) {
    const CompiledGroup& group = cs.groups()[g];
    const auto& at = p->second.groups[g];
    auto lo = std::lower_bound(at.begin(), at.end(), place->second.first + 1, before);
    auto hi = std::lower_bound(lo, at.end(), place->second.last + 1, before);
    visited_++;
    const long long count = hi - lo;
    const long long idx = group.pick < 0 ? count + group.pick : group.pick;
    if (!group.picks || idx < 0 || idx >= count) continue;
    html::Node* m = (lo + idx)->second;
    if (std::find(kept.begin(), kept.end(), m) == kept.end()) kept.push_back(m);
  }
  std::sort(kept.begin(), kept.end(), [&](const html::Node* a, const html::Node* b) {
    return places_[a].first < places_[b].first;
  });
  // Below a visible context a match is hidden exactly when it is hidden in
  // the page.
  for (html::Node* m : kept) {
    if ((options_.keep_rules_tags || !IsRulesTag(m)) && !HiddenContext(m)) out->push_back(m);
  }
  return true;
}

bool Finder::FromIndex(const CompiledSelector& cs, html::Node* context, bool first_only, std::vector<html::Node*>* out) {
  if (!(options_.fixed_tree || options_.told_of_changes) || cs.anchored()) return false;
  auto m = matches_.find(&cs);
  if (m == matches_.end() || !m->second.built) return false;
  auto place = places_.find(context);
  if (place == places_.end()) return false;
  const auto& at = m->second.at;
  auto it = std::lower_bound(at.begin(), at.end(), place->second.first + 1,
                             [](const std::pair<uint32_t, html::Node*>& a, uint32_t b) { return a.first < b; });
  for (; it != at.end() && it->first <= place->second.last; ++it) {
    visited_++;
    out->push_back(it->second);
    if (first_only) break;
  }
  return true;
}

base::Result<const CompiledSelector*> Finder::Compile(std::string_view selector) {
  auto it = cache_.find(selector);
  if (it != cache_.end()) return it->second.get();
  auto cs = CompileSelector(selector);
  if (!cs) return base::Fail(std::move(cs).error());
  auto owned = std::make_unique<CompiledSelector>(std::move(*cs));
  const CompiledSelector* out = owned.get();
  cache_.emplace(std::string(selector), std::move(owned));
  return out;
}

std::vector<html::Node*> Finder::Walk(const CompiledSelector& cs, html::Node* context, bool first_only,
                                      size_t depth) {
  std::vector<html::Node*> out;
  if (depth == 0) return out;
  std::optional<ScopeContextMark> mark;
  if (cs.anchored()) mark.emplace(context);
  CompiledSelector::TestCaches own;
  CompiledSelector::TestCaches& caches =
      (options_.fixed_tree || options_.told_of_changes) && !cs.anchored() ? caches_[&cs] : own;
  size_t level = 1;
  html::Node* n = context->first_child();
  while (n != nullptr) {
    visited_++;
    bool enter = level < depth;
    if (n->is_element()) {
      if (HidesBelow(n, options_.keep_templates)) {
        enter = false;
      } else if (cs.Test(n, &caches) && (options_.keep_rules_tags || !IsRulesTag(n))) {
        out.push_back(n);
        if (first_only) return out;
      }
    }
    if (enter && n->first_child() != nullptr) {
      n = n->first_child();
      level++;
      continue;
    }
    while (n != context && n->next_sibling() == nullptr) {
      n = n->parent();
      level--;
    }
    if (n == context) break;
    n = n->next_sibling();
  }
  return out;
}

base::Result<std::vector<html::Node*>> Finder::All(html::Node* context, std::string_view selector) {
  if (context == nullptr) return std::vector<html::Node*>{};
  const CompiledSelector* cs = TRY(Compile(selector));
  return All(context, *cs);
}

base::Result<html::Node*> Finder::First(html::Node* context, std::string_view selector) {
  if (context == nullptr) return nullptr;
  const CompiledSelector* cs = TRY(Compile(selector));
  return First(context, *cs);
}

base::Result<std::vector<html::Node*>> Finder::All(html::Node* context, const CompiledSelector& cs,
                                                   bool context_visible) {
  if (context == nullptr || cs.groups().empty()) return std::vector<html::Node*>{};
  // A hidden context hides everything below it.
  const bool hidden = !context_visible && HiddenContext(context);
  // An anchored selector such as ":scope > li" looks only near its context.
  const bool near = cs.anchored() && cs.ScopeDepth() != SIZE_MAX && context->is_element() && NoForeignScope(context);
  if (cs.Plain() && (!cs.anchored() || context->is_element())) {
    if (hidden) return std::vector<html::Node*>{};
    std::vector<html::Node*> out;
    if (FromIndex(cs, context, false, &out)) return out;
    const size_t before = visited_;
    out = Walk(cs, context, false, near ? cs.ScopeDepth() : SIZE_MAX);
    NoteWalk(cs, context, visited_ - before);
    if (cs.anchored() && !near) anchored_walked_ += visited_ - before;
    return out;
  }
  if (!hidden) {
    std::vector<html::Node*> picked;
    if (PickFromIndex(cs, context, &picked)) return picked;
  }
  // The engine's own errors stand even where nothing would be kept.
  size_t looked = 0;
  std::vector<html::Node*> matches = TRY(near ? cs.MatchNear(context, &looked) : cs.Match(context, &looked));
  visited_ += looked;
  if (cs.anchored() && !near) anchored_walked_ += looked;
  NotePick(cs, context, looked);
  if (hidden) return std::vector<html::Node*>{};
  return KeepVisible(std::move(matches), context, near);
}

base::Result<html::Node*> Finder::First(html::Node* context, const CompiledSelector& cs, bool context_visible) {
  if (context == nullptr || cs.groups().empty()) return nullptr;
  if (cs.Plain() && (!cs.anchored() || context->is_element())) {
    if (!context_visible && HiddenContext(context)) return nullptr;
    std::vector<html::Node*> one;
    if (FromIndex(cs, context, true, &one)) return one.empty() ? nullptr : one[0];
    const bool near = cs.anchored() && cs.ScopeDepth() != SIZE_MAX && NoForeignScope(context);
    const size_t before = visited_;
    one = Walk(cs, context, true, near ? cs.ScopeDepth() : SIZE_MAX);
    NoteWalk(cs, context, visited_ - before);
    if (cs.anchored() && !near) anchored_walked_ += visited_ - before;
    return one.empty() ? nullptr : one[0];
  }
  std::vector<html::Node*> all = TRY(All(context, cs, context_visible));
  return all.empty() ? nullptr : all[0];
}

base::Result<std::vector<html::Node*>> Find(html::Node* context, std::string_view selector, FindOptions options) {
  Finder finder(options);
  return finder.All(context, selector);
}

}  // namespace fernwick::dataapi
