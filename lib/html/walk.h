// One walk of the nodes below a node, in document order, at most a given
// number of levels down, where the visitor says for each node whether to go
// below it: linear in the nodes it meets, with no recursion (pages may nest
// thousands deep).
#pragma once

#include <cstddef>
#include <cstdint>

#include "lib/html/dom.h"

namespace html {

enum class WalkStep {
  kEnter,  // go on, below this node too
  kSkip,   // go on, but not below this node
  kStop,   // end the walk
};

// Calls visit(node) (answering a WalkStep) for each node below context, at
// most depth levels down (1: its children), in document order.
template <typename Visit>
void WalkBelow(Node* context, Visit visit, size_t depth = SIZE_MAX) {
  if (depth == 0) return;
  size_t level = 1;
  Node* n = context->first_child();
  while (n != nullptr) {
    const WalkStep step = visit(n);
    if (step == WalkStep::kStop) return;
    if (step == WalkStep::kEnter && level < depth && n->first_child() != nullptr) {
      n = n->first_child();
      level++;
      continue;
    }
    while (n != context && n->next_sibling() == nullptr) {
      n = n->parent();
      level--;
    }
    if (n == context) break;
    n = n->next_sibling();
  }
}

}  // namespace html
