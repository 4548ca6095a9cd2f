#include "core/data/rules/document.h"

#include <algorithm>
#include <set>

#include "lib/html/parse.h"
#include "lib/html/tokenizer.h"
#include "lib/html/walk.h"

namespace fernwick::dataapi {

namespace {

bool IsFormattingName(std::string_view tag) {
  static const std::set<std::string_view> kNames = {"a",     "b",      "big",    "code", "em", "font", "i",
                                                   "nobr",  "s",      "small",  "strike", "strong", "tt", "u"};
  return kNames.contains(tag);
}

// Calls f on every element below root, entering template contents too.
template <typename F>
void WalkAll(html::Node* root, F&& f) {
  std::vector<html::Node*> pending = {root};
  while (!pending.empty()) {
    html::Node* top = pending.back();
    pending.pop_back();
    html::WalkBelow(top, [&](html::Node* n) {
      if (!n->is_element()) return html::WalkStep::kEnter;
      f(n);
      if (n->IsHtml("template")) {
        if (html::Node* tc = n->template_content()) pending.push_back(tc);
      }
      return html::WalkStep::kEnter;
    });
  }
}

// True for an element that the attribute order may change.
bool Reorderable(const html::Node* n) {
  return n->is_element() && n->attributes().size() >= 2 && IsFormattingName(n->tag());
}

}  // namespace

Document::Document(std::unique_ptr<html::Document> tree) : tree_(std::move(tree)) {}
Document::Document(Document&&) noexcept = default;
Document& Document::operator=(Document&&) noexcept = default;
Document::~Document() = default;

std::vector<html::Node*> Document::TemplateChildren(const html::Node* n) const {
  std::vector<html::Node*> out;
  if (n == nullptr || !n->IsHtml("template")) return out;
  const html::Node* tc = n->template_content();
  if (tc == nullptr) return out;
  for (html::Node* c = tc->first_child(); c != nullptr; c = c->next_sibling()) out.push_back(c);
  return out;
}

std::string_view StripByteOrderMark(std::string_view bytes) {
  if (bytes.starts_with(kByteOrderMark)) bytes.remove_prefix(kByteOrderMark.size());
  return bytes;
}

std::string AttrOrderKey(std::string_view tag, std::vector<std::string> names) {
  std::sort(names.begin(), names.end());
  std::string key(tag);
  key.push_back('\0');
  for (size_t i = 0; i < names.size(); i++) {
    if (i > 0) key.push_back('\0');
    key += names[i];
  }
  return key;
}

std::map<std::string, std::vector<std::string>> SourceAttrOrder(std::string_view source) {
  std::map<std::string, std::vector<std::string>> table;
  html::Tokenizer tok(source);
  html::Token t;
  while (tok.Next(&t)) {
    if (t.type != html::TokenType::kStartTag || t.attrs.empty() || !IsFormattingName(t.name)) continue;
    std::vector<std::string> names;
    for (const html::TokenAttribute& a : t.attrs) {
      if (std::find(names.begin(), names.end(), a.name) == names.end()) names.push_back(a.name);
    }
    if (names.size() < 2) continue;
    std::string key = AttrOrderKey(t.name, names);
    table.emplace(std::move(key), std::move(names));
  }
  return table;
}

void RestoreAttrOrder(html::Node* root, std::string_view source) {
  // A tree built from plain markup keeps the written order. Otherwise only
  // formatting elements with two or more attributes can change; a tree
  // without any needs no look at the source.
  if (root->document()->plain()) return;
  std::vector<html::Node*> candidates;
  WalkAll(root, [&](html::Node* n) {
    if (Reorderable(n)) candidates.push_back(n);
  });
  if (candidates.empty()) return;
  auto table = SourceAttrOrder(source);
  if (table.empty()) return;
  std::vector<std::string> names;
  for (html::Node* n : candidates) {
    auto& attrs = n->mutable_attributes();
    names.clear();
    for (const html::Attribute& a : attrs) names.push_back(a.key);
    auto it = table.find(AttrOrderKey(n->tag(), names));
    if (it == table.end() || it->second.size() != attrs.size()) continue;
    std::vector<std::string> sorted = names;
    std::sort(sorted.begin(), sorted.end());
    if (std::adjacent_find(sorted.begin(), sorted.end()) != sorted.end()) continue;
    if (it->second == names) continue;  // already in source order
    std::vector<html::Attribute> ordered;
    ordered.reserve(attrs.size());
    for (const std::string& name : it->second) {
      auto a = std::find_if(attrs.begin(), attrs.end(), [&](const html::Attribute& x) { return x.key == name; });
      if (a == attrs.end()) break;
      ordered.push_back(*a);
    }
    if (ordered.size() == attrs.size()) attrs = std::move(ordered);
  }
}

base::Result<Document> ParseBytes(std::string_view bytes) {
  bytes = StripByteOrderMark(bytes);
  auto tree = html::Parse(bytes);
  if (!tree) return base::Fail(std::move(tree).error());
  RestoreAttrOrder((*tree)->root(), bytes);
  return Document(std::move(*tree));
}

}  // namespace fernwick::dataapi
