#include "core/data/rules/upward_memo.h"

namespace fernwick::dataapi {

void UpwardMemo::Forget(const html::Node* node) {
  if (memo_.empty() || node == nullptr) return;
  std::vector<const html::Node*> stack{node};
  while (!stack.empty()) {
    const html::Node* n = stack.back();
    stack.pop_back();
    memo_.erase(n);
    if (n->IsHtml("template") && n->template_content() != nullptr) stack.push_back(n->template_content());
    for (const html::Node* c = n->first_child(); c != nullptr; c = c->next_sibling()) stack.push_back(c);
  }
}

}  // namespace fernwick::dataapi
