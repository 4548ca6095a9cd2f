// Element readings shared by both forms of the code identity: attribute
// names with their namespace, attribute lists in a fixed order, script media
// types, the text of an element, signature tags, and the framing of a part.
#pragma once

#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "lib/html/dom.h"

namespace fernwick::codeset {

using Attrs = std::vector<std::pair<std::string, std::string>>;
using Fields = std::vector<std::string>;

// "ns:key" lower-cased for a namespaced attribute, else the key lower-cased.
std::string AttrName(const html::Attribute& a);
// AttrName without a copy when the key is already lower case and has no
// namespace; otherwise the name is written into buf.
std::string_view NameOf(const html::Attribute& a, std::string& buf);
// The element's lower-cased name, in buf only when it must be lowered.
std::string_view NameOf(const html::Node* el, std::string& buf);
// TextContent, without a copy when the element holds one text node.
std::string_view TextOf(const html::Node* el, std::string& buf);
// The value of the first attribute whose AttrName is name; empty when none.
std::string_view Attr(const html::Node* el, std::string_view name);
// True when some attribute's AttrName is name.
bool HasAttr(const html::Node* el, std::string_view name);
// The attributes by AttrName, sorted by name (stable).
Attrs SortedAttrs(const html::Node* el);
// The part of a type before ";", trimmed and lower-cased.
std::string MediaType(std::string_view type);
// The element's lower-cased name.
std::string ElementName(const html::Node* el);
// The text of every text node below the element, in document order.
std::string TextContent(const html::Node* el);
// A meta name="wisp-signature" with no attribute but name and content.
bool IsSignatureMeta(const html::Node* el, std::string_view name);
// True when the value is a javascript:, vbscript: or data:text/html URL.
bool IsScriptURL(std::string_view value);
// True when the integrity value holds a valid sha256/384/512 token.
bool HasValidIntegrity(std::string_view integrity);
// Appends the framing of fields: each as length, ":", bytes, ",".
void AppendFields(std::string& out, const Fields& fields);
std::string Encode(const Fields& fields);

// The children of a node in order, template contents first for a template,
// as a pre-order walk needs them; the walk never recurses.
template <typename Visit>
void ForChildren(const html::Node* n, Visit&& visit) {
  if (const html::Node* t = n->template_content()) {
    for (const html::Node* c = t->first_child(); c != nullptr; c = c->next_sibling()) visit(c);
  }
  for (const html::Node* c = n->first_child(); c != nullptr; c = c->next_sibling()) visit(c);
}

// Walks root and the elements below it in document order (template contents
// first), without recursion, reading the nodes in the order a parsed tree
// holds them in memory. visit(node, state) gets the state its parent left
// (a copy it may change for the node's children) and answers whether the
// node's children are walked; non-element nodes below root are passed over.
template <typename State, typename Visit>
void WalkElements(const html::Node* root, State state, Visit&& visit) {
  struct Frame {
    const html::Node* el;
    State state;  // below el
    bool own;     // walking el's own children (else its template contents)
  };
  auto first = [](Frame& f) -> const html::Node* {
    if (const html::Node* t = f.el->template_content()) {
      if (const html::Node* c = t->first_child()) return c;
    }
    f.own = true;
    return f.el->first_child();
  };
  auto next = [](Frame& f, const html::Node* c) -> const html::Node* {
    if (const html::Node* n = c->next_sibling()) return n;
    if (f.own) return nullptr;
    f.own = true;
    return f.el->first_child();
  };
  if (!visit(root, state)) return;
  std::vector<Frame> frames{{root, std::move(state), false}};
  const html::Node* c = first(frames.back());
  while (true) {
    if (c == nullptr) {
      const html::Node* done = frames.back().el;
      frames.pop_back();
      if (frames.empty()) return;
      c = next(frames.back(), done);
      continue;
    }
    if (!c->is_element()) {
      c = next(frames.back(), c);
      continue;
    }
    __builtin_prefetch(reinterpret_cast<const char*>(c) + 1024);
    State below = frames.back().state;
    if (visit(c, below)) {
      frames.push_back(Frame{c, std::move(below), false});
      c = first(frames.back());
    } else {
      c = next(frames.back(), c);
    }
  }
}

}  // namespace fernwick::codeset
