#include "core/dataapi/find.h"

#include <optional>

#include "core/dataapi/texts.h"

namespace fernwick::dataapi {

namespace {

bool IsRulesTag(const html::Node* n) { return n->IsHtml("script") && n->HasAttribute(kRulesNameAttr); }

}  // namespace

bool Finder::Hidden(const html::Node* match) const {
  if (!options_.keep_rules_tags && IsRulesTag(match)) return true;
  for (const html::Node* n = match; n != nullptr && n->is_element(); n = n->parent()) {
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

std::vector<html::Node*> Finder::Walk(const CompiledSelector& cs, html::Node* context, bool first_only) const {
  std::vector<html::Node*> out;
  // A hidden context hides everything below it.
  for (const html::Node* n = context; n != nullptr && n->is_element(); n = n->parent()) {
    if ((!options_.keep_templates && n->HasAttribute(kCmsTemplateAttr)) || IsNoData(n)) return out;
  }
  std::optional<ScopeContextMark> mark;
  if (cs.anchored()) mark.emplace(context);
  CompiledSelector::TestCaches caches;
  html::Node* n = context->first_child();
  while (n != nullptr) {
    bool enter = true;
    if (n->is_element()) {
      if ((!options_.keep_templates && n->HasAttribute(kCmsTemplateAttr)) || IsNoData(n)) {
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

base::Result<std::vector<html::Node*>> Finder::All(html::Node* context, const CompiledSelector& cs) {
  if (context == nullptr || cs.groups().empty()) return std::vector<html::Node*>{};
  if (cs.Plain() && (!cs.anchored() || context->is_element())) return Walk(cs, context, false);
  std::vector<html::Node*> matches = TRY(cs.Match(context));
  std::vector<html::Node*> out;
  out.reserve(matches.size());
  for (html::Node* m : matches) {
    if (!Hidden(m)) out.push_back(m);
  }
  return out;
}

base::Result<html::Node*> Finder::First(html::Node* context, const CompiledSelector& cs) {
  if (context == nullptr || cs.groups().empty()) return nullptr;
  if (cs.Plain() && (!cs.anchored() || context->is_element())) {
    std::vector<html::Node*> one = Walk(cs, context, true);
    return one.empty() ? nullptr : one[0];
  }
  std::vector<html::Node*> all = TRY(All(context, cs));
  return all.empty() ? nullptr : all[0];
}

base::Result<std::vector<html::Node*>> Find(html::Node* context, std::string_view selector, FindOptions options) {
  Finder finder(options);
  return finder.All(context, selector);
}

}  // namespace fernwick::dataapi
