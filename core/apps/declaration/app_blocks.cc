#include "core/apps/declaration/app_blocks.h"

#include "lib/base/strings.h"
#include "lib/html/parse.h"
#include "lib/html/simple_tree.h"

namespace fernwick::pageapps {

namespace {

bool HasSrc(const html::Node* el) {
  for (const html::Attribute& a : el->attributes()) {
    if (base::EqualFold(a.key, "src")) return true;
  }
  return false;
}

void Take(const html::Node* el, Blocks& blocks) {
  blocks.src = blocks.src || HasSrc(el);
  blocks.texts.push_back(TextChildren(el));
}

// Notes each block as it closes and lets the build drop every closed
// element. A plain page holds no template, noscript, SVG or MathML (the
// simple build gives up on them), so every block it meets counts.
class BlockWatch : public html::TreeWatch {
 public:
  BlockWatch(std::string_view type, Blocks& blocks) : type_(type), blocks_(blocks) {}
  void Started(html::Node*) override {}
  bool Closed(html::Node* el) override {
    if (ScriptOfType(el, type_)) Take(el, blocks_);
    return false;
  }
  bool Prunes() const override { return true; }
  bool Whole(const html::Node* el) override { return el->IsHtml("script"); }
  bool Drop(const html::Node*) override { return true; }

 private:
  std::string_view type_;
  Blocks& blocks_;
};

}  // namespace

base::Result<Blocks> FindBlocks(std::string_view page, std::string_view type) {
  if (page.starts_with("\xFE\xFF") || page.starts_with("\xFF\xFE")) {
    return base::Fail("pageapps: the page starts with a UTF-16 byte order mark");
  }
  page = page.substr(0, kMaxAppPageBytes);
  Blocks blocks;
  BlockWatch watch(type, blocks);
  if (html::BuildSimpleTree(page, &watch, /*lean=*/true) != nullptr) return blocks;
  // Not plain: the simple build told nothing for sure; the full parser's
  // tree is walked (Parse would try the simple build again first).
  blocks = Blocks{};
  auto doc = TRY(html::ParseWithFullParser(page));
  WalkAppElements(doc->root(), [&](const html::Node* el) {
    if (!ScriptOfType(el, type)) return true;
    Take(el, blocks);
    return false;
  });
  return blocks;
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
