// For tests: the first difference between two trees, node by node (type,
// namespace, name, text, doctype identifiers, attributes, source spans,
// template contents present) and the documents' quirks modes.
#pragma once

#include <fmt/format.h>

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

#include "lib/html/dom.h"

namespace html::testing {

inline std::string Describe(const Node* n) {
  switch (n->type()) {
    case NodeType::kElement:
      return "<" + n->tag() + ">";
    case NodeType::kText:
      return "text \"" + n->data() + "\"";
    case NodeType::kComment:
      return "comment \"" + n->data() + "\"";
    case NodeType::kDoctype:
      return "doctype " + n->tag();
    default:
      return "node";
  }
}

inline std::string SpanText(Span s) { return s == kNoSpan ? "none" : fmt::format("{}-{}", s.begin, s.end); }

// The first difference between two subtrees ("" when they are equal).
inline std::string SubtreeDifference(const Node* a, const Node* b) {
  std::vector<std::pair<const Node*, const Node*>> stack{{a, b}};
  while (!stack.empty()) {
    auto [x, y] = stack.back();
    stack.pop_back();
    if (!x || !y) return fmt::format("{} against {}", x ? Describe(x) : "nothing", y ? Describe(y) : "nothing");
    std::string at = Describe(x);
    if (x->type() != y->type() || x->ns() != y->ns() || x->tag() != y->tag()) return at + " against " + Describe(y);
    if (x->data() != y->data()) return at + " against " + Describe(y);
    if (x->public_id() != y->public_id() || x->system_id() != y->system_id()) return at + ": doctype ids";
    if (x->attributes() != y->attributes()) return at + ": attributes";
    if (x->start_tag() != y->start_tag()) {
      return at + ": start " + SpanText(x->start_tag()) + " against " + SpanText(y->start_tag());
    }
    if (x->end_tag() != y->end_tag()) return at + ": end " + SpanText(x->end_tag()) + " against " + SpanText(y->end_tag());
    if ((x->template_content() == nullptr) != (y->template_content() == nullptr)) return at + ": template";
    const Node* cx = x->first_child();
    const Node* cy = y->first_child();
    for (; cx && cy; cx = cx->next_sibling(), cy = cy->next_sibling()) stack.push_back({cx, cy});
    if (cx || cy) return at + ": children";
  }
  return "";
}

// The first difference between the two trees ("" when they are equal).
inline std::string FirstDifference(const Document& a, const Document& b) {
  if (a.quirks_mode() != b.quirks_mode()) return "quirks mode";
  return SubtreeDifference(a.root(), b.root());
}

// The first difference between a partial tree and the whole tree it stops
// early ("" when every node of part stands, equal, where whole holds it):
// both are walked in document order, node against node, at equal depths.
// open_ends: the elements part still held open where it stopped (those on
// the path of last children from its root) may lack the end tags that whole
// records.
inline std::string PrefixDifference(const Document& part, const Document& whole, bool open_ends = false) {
  if (part.quirks_mode() != whole.quirks_mode()) return "quirks mode";
  std::vector<const Node*> open;
  if (open_ends) {
    for (const Node* n = part.root(); n; n = n->last_child()) open.push_back(n);
  }
  auto left_open = [&](const Node* n) {
    return n->end_tag() == kNoSpan && std::find(open.begin(), open.end(), n) != open.end();
  };
  auto next = [](const Node* n, int* depth) -> const Node* {
    if (n->first_child()) {
      ++*depth;
      return n->first_child();
    }
    while (n && !n->next_sibling()) {
      n = n->parent();
      --*depth;
    }
    return n ? n->next_sibling() : nullptr;
  };
  int dx = 0, dy = 0;
  const Node* x = part.root();
  const Node* y = whole.root();
  for (; x; x = next(x, &dx), y = next(y, &dy)) {
    if (!y) return Describe(x) + " against nothing";
    std::string at = Describe(x);
    if (dx != dy) return at + ": depth";
    if (x->type() != y->type() || x->ns() != y->ns() || x->tag() != y->tag() || x->data() != y->data()) {
      return at + " against " + Describe(y);
    }
    if (x->attributes() != y->attributes()) return at + ": attributes";
    if (x->start_tag() != y->start_tag()) {
      return at + ": start " + SpanText(x->start_tag()) + " against " + SpanText(y->start_tag());
    }
    if (x->end_tag() != y->end_tag() && !left_open(x)) {
      return at + ": end " + SpanText(x->end_tag()) + " against " + SpanText(y->end_tag());
    }
  }
  return "";
}

}  // namespace html::testing
