#include "core/dataapi/find.h"

#include <optional>

#include "core/dataapi/texts.h"

namespace fernwick::dataapi {

namespace {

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
  for (const html::Node* n = context; n != nullptr && n->is_element(); n = n->parent()) {
    visited_++;
    if ((!options_.keep_templates && n->HasAttribute(kCmsTemplateAttr)) || IsNoData(n)) return true;
  }
  return false;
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

std::vector<html::Node*> Finder::Walk(const CompiledSelector& cs, html::Node* context, bool first_only) {
  std::vector<html::Node*> out;
  std::optional<ScopeContextMark> mark;
  if (cs.anchored()) mark.emplace(context);
  CompiledSelector::TestCaches caches;
  html::Node* n = context->first_child();
  while (n != nullptr) {
    visited_++;
    bool enter = true;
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
      continue;
    }
    while (n != context && n->next_sibling() == nullptr) n = n->parent();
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
  if (cs.Plain() && (!cs.anchored() || context->is_element())) {
    if (hidden) return std::vector<html::Node*>{};
    return Walk(cs, context, false);
  }
  // The engine's own errors stand even where nothing would be kept.
  std::vector<html::Node*> matches = TRY(cs.Match(context));
  if (hidden) return std::vector<html::Node*>{};
  std::vector<html::Node*> out;
  out.reserve(matches.size());
  for (html::Node* m : matches) {
    if (!Hidden(m, context)) out.push_back(m);
  }
  return out;
}

base::Result<html::Node*> Finder::First(html::Node* context, const CompiledSelector& cs, bool context_visible) {
  if (context == nullptr || cs.groups().empty()) return nullptr;
  if (cs.Plain() && (!cs.anchored() || context->is_element())) {
    if (!context_visible && HiddenContext(context)) return nullptr;
    std::vector<html::Node*> one = Walk(cs, context, true);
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
