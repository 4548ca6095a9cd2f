#include "core/data/rules/find.h"

#include <optional>
#include <unordered_set>

#include "core/data/rules/texts.h"
#include "lib/html/walk.h"

namespace fernwick::dataapi {

bool Finder::IsRulesTag(const html::Node* n) { return n->IsHtml("script") && n->HasAttribute(kRulesNameAttr); }

// One look at the element's attributes for both a cms-template element (when
// templates are not kept) and a no-data region.
bool Finder::HidesBelow(const html::Node* n, bool keep_templates) {
  for (const html::Attribute& a : n->attributes()) {
    if (a.key.size() < 4) continue;
    if (!keep_templates && a.ns == html::AttrNamespace::kNone && a.key == kCmsTemplateAttr) return true;
    if (a.key == "no-data" || a.key == "editor-ui") return true;
    if (a.key == "wisp" && IsNoData(n)) return true;
  }
  return false;
}

uint64_t& Finder::HiddenNote(const html::Node* n) {
  const html::Document* doc = n->document();
  if (doc != hidden_doc_) {
    hidden_.clear();
    hidden_doc_ = doc;
  }
  if (n->id() >= hidden_.size()) hidden_.resize(doc->nodes_made());
  return hidden_[n->id()];
}

bool Finder::HiddenContext(const html::Node* context) {
  // What was learnt of an ancestor answers for everything below it, so a
  // search below each of many nested contexts looks at each ancestor once.
  std::vector<const html::Node*> path;
  bool hidden = false;
  for (const html::Node* n = context; n != nullptr && n->is_element(); n = n->parent()) {
    const uint64_t known = HiddenNote(n);
    if (known >> 1 == generation_) {
      hidden = (known & 1) != 0;
      break;
    }
    visited_++;
    path.push_back(n);
    if ((!options_.keep_templates && n->HasAttribute(kCmsTemplateAttr)) || IsNoData(n)) {
      hidden = true;
      break;
    }
  }
  for (const html::Node* n : path) HiddenNote(n) = generation_ << 1 | (hidden ? 1 : 0);
  return hidden;
}

bool Finder::HiddenInPage(const html::Node* n) {
  if (numbered_ && !page_hides_) return false;
  return HiddenContext(n);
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
  if (!wanted.empty()) {
    html::WalkBelow(context, [&](html::Node* n) {
      visited_++;
      if (n->is_element()) {
        if ((!options_.keep_templates && n->HasAttribute(kCmsTemplateAttr)) || IsNoData(n)) return html::WalkStep::kSkip;
        if (wanted.contains(n)) seen.insert(n);
      }
      return seen.size() < wanted.size() ? html::WalkStep::kEnter : html::WalkStep::kStop;
    });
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
  group_matches_.clear();
  places_.clear();
  numbered_ = false;
  page_nodes_ = 0;
  page_hides_ = false;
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
    auto carries = [&](const html::Node* n) {
      visited_++;
      return n->is_element() && n->HasAttribute(kScopeContextAttr);
    };
    if (carries(root) || html::AnyBelow(root, carries)) foreign_scope_ = true;
  }
  return !foreign_scope_;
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
  html::WalkBelow(
      context,
      [&](html::Node* n) {
        visited_++;
        if (!n->is_element()) return html::WalkStep::kEnter;
        if (HidesBelow(n, options_.keep_templates)) return html::WalkStep::kSkip;
        if (cs.Test(n, &caches) && (options_.keep_rules_tags || !IsRulesTag(n))) {
          out.push_back(n);
          if (first_only) return html::WalkStep::kStop;
        }
        return html::WalkStep::kEnter;
      },
      depth);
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
    if (NumberingWalk(cs, context, &out)) return out;
    const size_t before = visited_;
    out = Walk(cs, context, false, near ? cs.ScopeDepth() : SIZE_MAX);
    NoteWalk(cs, visited_ - before);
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
    NoteWalk(cs, visited_ - before);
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
