// The nearest node at or above a node that passes a test, remembered for
// every node on the way up: asking it for every node of a tree nested
// thousands deep costs one step per node, not one per ancestor of each.
// The node asked about is not remembered itself (unless an earlier way up
// passed it): most are asked about once, such as the thousands of rows a
// list write makes, and the memo stays the size of the nodes above them.
//
// Steps up as the writer does (a template's contents to the template). A
// found node is remembered for the nodes between; "none above" only for
// nodes whose way up reaches the root given at construction (a subtree not
// in the page, such as a row not placed yet, may be placed later), or for
// every node when that root is null (a tree that does not change while the
// memo is in use). The caller keeps the memo true: Forget a subtree before
// it leaves its place (removed, moved to another parent), Clear when the
// test's answers change.
#pragma once

#include <vector>

#include "core/data/rules/node_table.h"
#include "lib/html/dom.h"

namespace fernwick::dataapi {

class UpwardMemo {
 public:
  explicit UpwardMemo(const html::Node* root) : root_(root) {}

  // The nearest node at or above n for which test(node) is true, or null.
  template <typename Test>
  const html::Node* Nearest(const html::Node* n, const Test& test) {
    chain_.clear();
    const html::Node* found = nullptr;
    bool known = false;
    const html::Node* top = nullptr;
    for (const html::Node* p = n; p != nullptr; p = Up(p)) {
      if (auto it = memo_.find(p); it != memo_.end()) {
        found = it->second;
        known = true;
        break;
      }
      if (test(p)) {
        found = p;
        known = true;
        if (p != n) memo_.emplace(p, p);
        break;
      }
      if (p != n) chain_.push_back(p);
      top = p;
    }
    if (known || root_ == nullptr || top == root_) {
      for (const html::Node* c : chain_) memo_.emplace(c, found);
    }
    return found;
  }

  // Drops what is remembered for node and its subtree (template contents
  // included).
  void Forget(const html::Node* node);
  // Drops what is remembered for node alone.
  void ForgetOne(const html::Node* node) { memo_.erase(node); }
  void Clear() { memo_.clear(); }
  bool empty() const { return memo_.empty(); }

  // The step up: a node's parent, or the template that holds a template's
  // contents.
  static const html::Node* Up(const html::Node* n) {
    const html::Node* p = n->parent();
    if (p != nullptr && p->type() == html::NodeType::kFragment && p->template_host() != nullptr) {
      return p->template_host();
    }
    return p;
  }

 private:
  const html::Node* root_;
  NodeMap<const html::Node*> memo_;
  std::vector<const html::Node*> chain_;
};

}  // namespace fernwick::dataapi
