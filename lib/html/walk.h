// One walk of the nodes below a node, in document order, at most a given
// number of levels down, where the visitor says for each node whether to go
// below it: linear in the nodes it meets, with no recursion (pages may nest
// thousands deep).
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "lib/html/dom.h"

namespace html {

enum class WalkStep {
  kEnter,  // go on, below this node too
  kSkip,   // go on, but not below this node
  kStop,   // end the walk
};

namespace walk_detail {

// The nodes the walk entered, each with where it goes on once it leaves
// that node (its next sibling, or nullptr), the first few kept in place.
// The way back up reads them here, not from the nodes above: on a large
// page those have long left the caches by then, and a chain of parents is
// a chain of misses.
class Entered {
 public:
  struct Entry {
    Node* node;
    Node* next;
  };
  size_t size() const { return size_; }
  void Push(Entry e) {
    if (size_ < kNear) {
      near_[size_] = e;
    } else {
      far_.push_back(e);
    }
    ++size_;
  }
  Entry Pop() {
    --size_;
    if (size_ < kNear) return near_[size_];
    const Entry e = far_.back();
    far_.pop_back();
    return e;
  }

 private:
  static constexpr size_t kNear = 32;
  Entry near_[kNear];
  size_t size_ = 0;
  std::vector<Entry> far_;
};

}  // namespace walk_detail

// Calls visit(node) (answering a WalkStep) for each node below context, at
// most depth levels down (1: its children), in document order, and
// leave(node) for each node it went below, once it is past the nodes below
// it. The visitor must not change the tree.
template <typename Visit, typename Leave>
void WalkBelowAndBack(const Node* context, Visit visit, Leave leave, size_t depth = SIZE_MAX) {
  if (depth == 0) return;
  walk_detail::Entered entered;
  Node* n = context->first_child();
  while (n != nullptr) {
    const WalkStep step = visit(n);
    if (step == WalkStep::kStop) return;
    if (step == WalkStep::kEnter && entered.size() + 1 < depth && n->first_child() != nullptr) {
      entered.Push({n, n->next_sibling()});
      n = n->first_child();
      continue;
    }
    Node* next = n->next_sibling();
    while (next == nullptr && entered.size() > 0) {
      const walk_detail::Entered::Entry up = entered.Pop();
      leave(up.node);
      next = up.next;
    }
    n = next;
  }
}

// WalkBelowAndBack with nothing to do on the way back.
template <typename Visit>
void WalkBelow(const Node* context, Visit visit, size_t depth = SIZE_MAX) {
  WalkBelowAndBack(context, visit, [](Node*) {}, depth);
}

// True when test(node) holds for a node below context; the walk ends at the
// first such node.
template <typename Test>
bool AnyBelow(const Node* context, Test test) {
  bool found = false;
  WalkBelow(context, [&](Node* n) {
    found = test(n);
    return found ? WalkStep::kStop : WalkStep::kEnter;
  });
  return found;
}

}  // namespace html
