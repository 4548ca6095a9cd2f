#include "app/coding/path.h"

#include <fmt/format.h>

#include <vector>

namespace fernwick::app::coding {

std::string Path::Text() const {
  if (top()) return "the top level";
  std::string out;
  AppendTo(&out);
  return out;
}

void Path::AppendTo(std::string* out) const {
  // Walk up once, then write from the top down; no recursion, so a deep
  // document cannot exhaust the stack here.
  std::vector<const Path*> chain;
  for (const Path* p = this; p != nullptr && !p->top(); p = p->parent_) chain.push_back(p);
  for (auto it = chain.rbegin(); it != chain.rend(); ++it) {
    const Path* p = *it;
    if (p->is_key_) {
      if (!out->empty()) out->push_back('.');
      out->append(p->key_);
    } else {
      fmt::format_to(std::back_inserter(*out), "[{}]", p->index_);
    }
  }
}

}  // namespace fernwick::app::coding
