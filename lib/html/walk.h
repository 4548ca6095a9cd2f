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

// Where the walk goes on once it leaves each node it entered (that node's
// next sibling, or nullptr), the first few kept in place. The way back up
// reads them here, not from the nodes above: on a large page those have
// long left the caches by then, and a chain of parents is a chain of misses.
class Resume {
 public:
  size_t size() const { return size_; }
  void Push(Node* next) {
    if (size_ < kNear) {
      near_[size_] = next;
    } else {
      far_.push_back(next);
    }
    ++size_;
  }
  Node* Pop() {
    --size_;
    if (size_ < kNear) return near_[size_];
    Node* next = far_.back();
    far_.pop_back();
    return next;
  }

 private:
  static constexpr size_t kNear = 32;
  Node* near_[kNear];
  size_t size_ = 0;
  std::vector<Node*> far_;
};

}  // namespace walk_detail

// Calls visit(node) (answering a WalkStep) for each node below context, at
// most depth levels down (1: its children), in document order. The visitor
// must not change the tree.
template <typename Visit>
void WalkBelow(const Node* context, Visit visit, size_t depth = SIZE_MAX) {
  if (depth == 0) return;
  walk_detail::Resume resume;
  Node* n = context->first_child();
  while (n != nullptr) {
    const WalkStep step = visit(n);
    if (step == WalkStep::kStop) return;
    if (step == WalkStep::kEnter && resume.size() + 1 < depth && n->first_child() != nullptr) {
      resume.Push(n->next_sibling());
      n = n->first_child();
      continue;
    }
    Node* next = n->next_sibling();
    while (next == nullptr && resume.size() > 0) next = resume.Pop();
    n = next;
  }
}

}  // namespace html
