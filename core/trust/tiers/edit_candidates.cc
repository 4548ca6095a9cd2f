#include "core/trust/tiers/edit_candidates.h"

#include <algorithm>
#include <map>

#include "core/trust/code_identity/codeset.h"
#include "core/trust/tiers/verdict.h"
#include "lib/base/strings.h"
#include "lib/html/parse.h"
#include "lib/html/render.h"

namespace fernwick::tier {
namespace {

bool SameName(std::string_view a, std::string_view b) { return base::ToLower(a) == base::ToLower(b); }

class Candidates {
 public:
  void Add(std::string_view page) {
    auto set = codeset::Of(page);
    if (!set || (set->Parts == 0 && set->PartsV2 == 0) || set->Hash.empty()) return;
    std::string code = BoundCode(*set);
    if (std::find(codes_.begin(), codes_.end(), code) == codes_.end()) codes_.push_back(std::move(code));
  }
  std::vector<std::string> Take() { return std::move(codes_); }

 private:
  std::vector<std::string> codes_;
};

}  // namespace

html::Node* FindFirstTag(html::Node* node, std::string_view tag) {
  for (html::Node* n = node; n != nullptr; n = html::NextInTree(n, node)) {
    if (n->is_element() && SameName(n->tag(), tag)) return n;
  }
  return nullptr;
}

html::Node* ParseSingleElement(html::Document* doc, std::string_view markup) {
  auto nodes = html::ParseFragment(doc, base::TrimSpace(markup), "body");
  if (!nodes) return nullptr;
  for (html::Node* n : *nodes) {
    if (n->is_element()) return n;
  }
  return nullptr;
}

std::string NodeText(const html::Node* node) {
  std::string out;
  for (const html::Node* n = node; n != nullptr; n = html::NextInTree(n, node)) {
    if (n->type() == html::NodeType::kText) out += n->data();
  }
  return out;
}

bool ElementsEquivalent(const html::Node* a, const html::Node* b) {
  if (!SameName(a->tag(), b->tag())) return false;
  if (a->attributes().size() != b->attributes().size()) return false;
  std::map<std::string, std::string> theirs;
  for (const html::Attribute& at : b->attributes()) theirs[base::ToLower(at.key)] = at.value;
  for (const html::Attribute& at : a->attributes()) {
    auto it = theirs.find(base::ToLower(at.key));
    if (it == theirs.end() || it->second != at.value) return false;
  }
  return base::TrimSpace(NodeText(a)) == base::TrimSpace(NodeText(b));
}

bool RenderWithReplacedNode(html::Document* doc, html::Node* target, const std::vector<html::Node*>& nodes,
                            std::string* out) {
  html::Node* parent = target->parent();
  if (parent == nullptr) return false;
  html::Node* next = target->next_sibling();
  for (html::Node* n : nodes) parent->InsertBefore(n, target);
  target->Remove();
  *out = html::Render(doc->root());
  for (html::Node* n : nodes) n->Remove();
  parent->InsertBefore(target, next);
  return true;
}

bool ReplaceElementWithHTML(html::Document* doc, html::Node* element, std::string_view new_html, std::string* out) {
  if (SameName(element->tag(), "body")) {
    std::string whole = "<!doctype html><html>" + std::string(new_html) + "</html>";
    auto parsed = html::Parse(whole);
    if (!parsed) return false;
    html::Node* body = FindFirstTag((*parsed)->root(), "body");
    if (body == nullptr) return false;
    // The new body is rebuilt in doc, since nodes move only within their
    // own document: parse its children there as a body's content.
    auto kids = html::ParseFragment(doc, html::RenderChildren(body), "body");
    if (!kids) return false;
    html::Node* fresh = doc->CreateElement("body");
    for (const html::Attribute& at : body->attributes()) fresh->mutable_attributes().push_back(at);
    for (html::Node* k : *kids) fresh->AppendChild(k);
    return RenderWithReplacedNode(doc, element, {fresh}, out);
  }
  html::Node* parent = element->parent_element();
  std::string context = parent ? base::ToLower(parent->tag()) : "body";
  auto nodes = html::ParseFragment(doc, new_html, context, parent ? parent->ns() : html::Namespace::kHtml);
  if (!nodes || nodes->empty()) return false;
  return RenderWithReplacedNode(doc, element, *nodes, out);
}

std::vector<std::string> ExpectedKeepCodes(std::string_view page, std::string_view element_html, std::string_view tag,
                                           std::string_view new_html) {
  Candidates out;
  if (!element_html.empty()) {
    for (size_t at = page.find(element_html); at != std::string_view::npos;
         at = page.find(element_html, at + element_html.size())) {
      std::string candidate;
      candidate.reserve(page.size() - element_html.size() + new_html.size());
      candidate.append(page.substr(0, at)).append(new_html).append(page.substr(at + element_html.size()));
      out.Add(candidate);
    }
  }
  auto doc = html::Parse(page);
  if (!doc) return out.Take();
  std::string rendered;
  if (base::ToLower(base::TrimSpace(tag)) == "body") {
    if (html::Node* body = FindFirstTag((*doc)->root(), "body");
        body && ReplaceElementWithHTML(doc->get(), body, new_html, &rendered)) {
      out.Add(rendered);
    }
    return out.Take();
  }
  html::Node* wanted = ParseSingleElement(doc->get(), element_html);
  if (wanted == nullptr) return out.Take();
  std::vector<html::Node*> same;
  for (html::Node* n = (*doc)->root(); n != nullptr; n = html::NextInTree(n, (*doc)->root())) {
    if (n->is_element() && ElementsEquivalent(n, wanted)) same.push_back(n);
  }
  for (html::Node* n : same) {
    if (ReplaceElementWithHTML(doc->get(), n, new_html, &rendered)) out.Add(rendered);
  }
  return out.Take();
}

}  // namespace fernwick::tier
