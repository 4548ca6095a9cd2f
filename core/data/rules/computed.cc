#include "core/data/rules/computed.h"

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "core/data/rules/codec.h"
#include "core/data/rules/find.h"
#include "core/data/rules/name_tables.h"
#include "core/data/rules/rule_split.h"
#include "core/data/rules/style_vars.h"
#include "core/data/rules/texts.h"
#include "lib/html/walk.h"

namespace fernwick::dataapi {

namespace {

constexpr std::string_view kMetaKey = "__meta__";
constexpr std::string_view kStructural[] = {"id",    "data-id",  "quarl",    "scope",        "items",       "item",
                                            "bind",  "state",    "template", "cms-template", "quarl-ignore"};
constexpr std::string_view kFormState[] = {"value", "checked", "selected"};
constexpr std::string_view kTextLike[] = {"textContent", "innerText", "innerHTML", "outerHTML"};

bool HasAttrPrefix(const html::Node* el, std::string_view prefix) {
  for (const html::Attribute& a : el->attributes()) {
    if (a.key.starts_with(prefix)) return true;
  }
  return false;
}

std::vector<std::string> Words(std::string_view s) {
  std::vector<std::string> out;
  std::string cur;
  for (char c : s) {
    if (c == ' ' || (c >= '\t' && c <= '\r')) {
      if (!cur.empty()) out.push_back(std::move(cur));
      cur.clear();
    } else {
      cur += c;
    }
  }
  if (!cur.empty()) out.push_back(std::move(cur));
  return out;
}

bool IsComputedRegion(const html::Node* el) {
  if (!el->is_element()) return false;
  if (el->IsHtml("output") || el->HasAttribute("no-dirty") || el->HasAttribute("save-ignore")) return true;
  const std::string* wisp = el->GetAttribute("wisp");
  if (wisp == nullptr) return false;
  auto words = Words(*wisp);
  return std::find(words.begin(), words.end(), "no-dirty") != words.end();
}

bool IsInert(const html::Node* el) {
  return el->IsHtml("template") || el->HasAttribute("template") || el->HasAttribute("cms-template") ||
         el->HasAttribute("quarl-ignore");
}

bool HasApp(const html::Node* el) {
  for (const html::Node* p = el; p != nullptr && p->is_element(); p = p->parent()) {
    if (IsInert(p)) return false;
    if (p->HasAttribute("quarl")) return true;
  }
  return false;
}

bool IsMarker(const html::Node* el) {
  return el->is_element() && (el->HasAttribute("quarl") || (el->IsHtml("table") && el->HasAttribute("grid")) ||
                              IsComputedRegion(el));
}

bool InNoData(const html::Node* n) {
  for (const html::Node* p = n; p != nullptr; p = p->parent()) {
    if (IsNoData(p)) return true;
  }
  return false;
}

// The first descendant of el (not el) that passes test, rules tags and
// no-data regions left out.
bool AnyDescendant(const html::Node* el, const std::function<bool(const html::Node*)>& test) {
  if (InNoData(el)) return false;
  bool found = false;
  html::WalkBelow(el, [&](const html::Node* c) {
    if (!c->is_element() || IsNoData(c) || (c->IsHtml("script") && c->HasAttribute(kRulesNameAttr)))
      return html::WalkStep::kSkip;
    found = test(c);
    return found ? html::WalkStep::kStop : html::WalkStep::kEnter;
  });
  return found;
}

bool SelfOrAncestorComputed(const html::Node* el) {
  for (const html::Node* p = el; p != nullptr; p = p->parent()) {
    if (IsComputedRegion(p)) return true;
  }
  return false;
}

bool PaintsText(const html::Node* el) {
  return el->is_element() && !el->HasAttribute("bind") && (el->HasAttribute("text") || HasAttrPrefix(el, "text:")) &&
         HasApp(el);
}

bool TextComputed(const html::Node* el) {
  return SelfOrAncestorComputed(el) || AnyDescendant(el, IsComputedRegion) || PaintsText(el) ||
         AnyDescendant(el, PaintsText);
}

bool OwnsFormState(const html::Node* el) {
  if (el->HasAttribute("bind") || el->HasAttribute("persist")) return true;
  for (const html::Node* p = el; p != nullptr && p->is_element(); p = p->parent()) {
    if (p->IsHtml("select") && p->HasAttribute("bind")) return true;
  }
  return false;
}

bool Declares(const html::Node* el, std::string_view name) {
  const std::string* state = el->GetAttribute("state");
  if (state == nullptr) return false;
  for (const std::string& w : Words(*state)) {
    std::string_view part = std::string_view(w).substr(0, w.find('='));
    part = part.substr(0, part.find(':'));
    if (part == name) return true;
  }
  return false;
}

bool AttrComputed(const html::Node* el, std::string_view name) {
  if (IsOneOf(kTextLike, name)) return TextComputed(el);
  if (SelfOrAncestorComputed(el)) return true;
  if (name.empty() || !el->is_element() || !HasApp(el)) return false;
  if (IsCustomPropertyName(name)) {
    std::string want = "css:";
    for (char c : name.substr(2)) want += static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
    return el->HasAttribute(want);
  }
  std::string lower(name);
  for (char& c : lower) c = static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
  if (name == "className" || name == "classList") lower = "class";
  if (lower == "hidden") {
    return el->HasAttribute("show") || HasAttrPrefix(el, "show-when:") || HasAttrPrefix(el, "hide-when:") ||
           HasAttrPrefix(el, "option:") || HasAttrPrefix(el, "option-not:");
  }
  if (lower == "class") return HasAttrPrefix(el, "class:");
  if (lower == "style") return HasAttrPrefix(el, "css:");
  if (IsOneOf(kStructural, lower) || (IsOneOf(kFormState, lower) && OwnsFormState(el))) return false;
  return el->HasAttribute("attr:" + lower) && !Declares(el, lower);
}

bool SheetComputed(html::Node* el) {
  std::vector<html::Node*> tables;
  if (el->IsHtml("table") && el->HasAttribute("grid")) {
    tables.push_back(el);
  } else if (auto found = Find(el, "table[grid]")) {
    tables = *found;
  }
  for (html::Node* t : tables) {
    bool inert = false;
    for (const html::Node* p = t; p != nullptr && p->is_element(); p = p->parent()) inert = inert || IsInert(p);
    if (inert) continue;
    if (t->HasAttribute("stale")) return true;
    auto cells = Find(t, "td[f], th[f]");
    if (cells && !cells->empty()) return true;
  }
  return false;
}

std::vector<html::Node*> FindOr(html::Node* ctx, std::string_view sel, bool all) {
  if (sel.empty()) return {ctx};
  auto found = Find(ctx, sel);
  if (!found || found->empty()) return {};
  if (!all) found->resize(1);
  return *found;
}

bool ReadsComputed(html::Node* el, const Value& rules, bool sheets);

bool ScalarComputed(html::Node* el, std::string_view rule, bool sheets) {
  if (rule.ends_with("[]")) {
    for (html::Node* n : FindOr(el, rule.substr(0, rule.size() - 2), true)) {
      if (TextComputed(n)) return true;
    }
    return false;
  }
  auto codec = CodecOf(rule);
  if (!codec) return false;
  if (codec->is_codec) {
    if (codec->name != "sheet" || !sheets) return false;
    auto found = FindOr(el, codec->selector, false);
    return !found.empty() && SheetComputed(found[0]);
  }
  if (rule.starts_with("@")) return AttrComputed(el, rule.substr(1));
  if (rule == ".") return TextComputed(el);
  SplitRuleResult split = SplitRule(rule);
  for (html::Node* n : FindOr(el, split.selector, split.all_matches)) {
    if (split.has_name ? AttrComputed(n, split.name) : TextComputed(n)) return true;
  }
  return false;
}

bool ReadsComputed(html::Node* el, const Value& rules, bool sheets) {
  if (rules.IsObject()) {
    for (const std::string& k : rules.object().Keys()) {
      if (ReadsComputed(el, *rules.object().Get(k), sheets)) return true;
    }
    return false;
  }
  if (rules.IsList()) {
    const List& l = rules.list();
    if (l.size() < 2 || !l[0].IsText()) return false;
    for (html::Node* n : FindOr(el, l[0].text(), true)) {
      if (ReadsComputed(n, l[1], sheets)) return true;
    }
    return false;
  }
  if (rules.IsText()) return ScalarComputed(el, rules.text(), sheets);
  return false;
}

}  // namespace

bool ComputedIn(html::Node* root, const Value& rules, bool sheets) {
  bool marked = false;
  for (const html::Node* p = root; p != nullptr && !marked; p = p->parent()) marked = IsMarker(p);
  if (!marked && !AnyDescendant(root, IsMarker)) return false;
  return ReadsComputed(root, rules, sheets);
}

Value WithoutMeta(const Value& rules, const Value& data) {
  if (!data.IsObject() || data.object().Get(kMetaKey) == nullptr) return data;
  if (rules.IsObject() && rules.object().Get(kMetaKey) != nullptr) return data;
  Value copy = data;
  copy.object().Remove(kMetaKey);
  return copy;
}

}  // namespace fernwick::dataapi
