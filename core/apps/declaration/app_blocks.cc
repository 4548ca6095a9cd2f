#include "core/apps/declaration/app_blocks.h"

#include "lib/base/strings.h"
#include "lib/html/lean.h"

namespace fernwick::pageapps {

base::Result<std::unique_ptr<html::Document>> ParseAppPage(std::string_view page) {
  if (page.starts_with("\xFE\xFF") || page.starts_with("\xFF\xFE")) {
    return base::Fail("pageapps: the page starts with a UTF-16 byte order mark");
  }
  return html::ParseLean(page.substr(0, kMaxAppPageBytes));
}

bool ScriptOfType(const html::Node* el, std::string_view type) {
  if (!el->IsHtml("script")) return false;
  const std::string* t = el->GetAttribute("type");
  return t != nullptr && base::EqualFold(base::TrimSpace(*t), type);
}

std::string TextChildren(const html::Node* el) {
  std::string out;
  for (const html::Node* c = el->first_child(); c != nullptr; c = c->next_sibling()) {
    if (c->type() == html::NodeType::kText) out += c->data();
  }
  return out;
}

}  // namespace fernwick::pageapps
