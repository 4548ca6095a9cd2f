// The in-page blocks of an app (its declaration, its service script): how a
// page is parsed for them and which elements are looked at. A page that
// starts with a UTF-16 byte-order mark has none; at most its first 50 MiB
// are parsed. The walk passes over SVG and MathML content, `template` and
// `noscript` elements with everything inside them.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "lib/base/error.h"
#include "lib/html/dom.h"
#include "lib/html/walk.h"

namespace fernwick::pageapps {

inline constexpr size_t kMaxAppPageBytes = 52'428'800;

// Calls visit(element) for each element below root in document order that
// the walk looks at; it goes below an element only when visit answers true.
template <typename Visit>
void WalkAppElements(const html::Node* root, Visit visit) {
  html::WalkBelow(root, [&](const html::Node* n) {
    if (!n->is_element()) return html::WalkStep::kEnter;
    if (n->ns() != html::Namespace::kHtml || n->tag() == "template" || n->tag() == "noscript") {
      return html::WalkStep::kSkip;
    }
    return visit(n) ? html::WalkStep::kEnter : html::WalkStep::kSkip;
  });
}

// The blocks of one script type in a page.
struct Blocks {
  std::vector<std::string> texts;  // each block's text, in document order
  bool src = false;                // some block has a "src" attribute (any case)
};

// The blocks of script type `type` (lower case) the walk meets, or an error
// for a page that starts with a UTF-16 byte-order mark or that the parser
// refuses. A plain page (html/simple_tree.h) is read keeping
// no element but the scripts, so memory stays near the page's size; any
// other page is parsed whole and walked.
base::Result<Blocks> FindBlocks(std::string_view page, std::string_view type);

// Whether el is a script element whose first "type" attribute, trimmed of
// white space, is type (lower case) without regard to letter case.
bool ScriptOfType(const html::Node* el, std::string_view type);

// The concatenation of el's text children.
std::string TextChildren(const html::Node* el);

}  // namespace fernwick::pageapps
