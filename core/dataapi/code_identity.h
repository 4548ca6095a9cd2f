// The part of a page's code identity that a data write must not change.
//
// A page's code is its scripts (except data scripts of type application/json
// and application/ld+json), its active elements (iframe, frame, object,
// embed, base, link; meta with http-equiv; animate and set aimed at href)
// with all their attributes, every code attribute (event handlers and the
// attribute forms of script frameworks: the code list's prefixes, exact
// names and, inside a Quarl component, its names) and every attribute whose
// value is a script URL. CodeIdentity walks a parsed page (template contents
// included, noscript left out) and answers one framed part per such piece
// and a SHA-256 over them: equal identities mean the same code.
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "core/dataapi/document.h"
#include "lib/html/dom.h"

namespace fernwick::dataapi {

// The code list's attribute prefixes that make an attribute code.
inline constexpr std::string_view kCodeAttrPrefixes[] = {
    "on",     "inert-on", "editmode:on", "hx-",   "data-hx-", "x-",    "@",     ":",     "v-",
    "data-on-", "data-on:", "data-init", "data-effect", "calc:", "text:", "attr:", "class:", "css:",
    "set:",   "move:",    "sort:",      "trigger-", "from:",  "mount:", "with:", "bind:"};
// Attribute names that are code wherever they stand.
inline constexpr std::string_view kCodeAttrExact[] = {"srcdoc", "editmode:resource"};
// The attribute that opens a Quarl component, and the names that are code inside one.
inline constexpr std::string_view kQuarlRoot = "quarl";
inline constexpr std::string_view kQuarlAttrs[] = {"quarl",   "text",  "show",  "effect", "invalid",
                                                   "confirm", "detail", "each", "key",    "bind",
                                                   "scope",   "state", "items", "plugins", "use"};

// True when an attribute of that lower-case name is code (quarl: the
// element is inside a Quarl component).
bool IsCodeAttr(std::string_view name, bool quarl);
// True when the value is a script URL (javascript:, vbscript:, data:text/html
// once tabs, line breaks and leading controls and spaces are dropped).
bool IsScriptURL(std::string_view value);
// True when the element or an ancestor carries the Quarl root attribute.
bool InQuarlScope(const html::Node* element);

// The code of a parsed page.
struct CodeIdentity {
  std::string hash;  // 64 lower-case hexadecimal digits
  size_t parts = 0;
  bool operator==(const CodeIdentity&) const = default;
};
// The code identity of the page's tree.
CodeIdentity CodeIdentityOf(const Document& doc);

// One piece of a page's code: its framed text (equal texts are the same
// code) and the element that carries it.
struct CodePart {
  std::string text;
  const html::Node* element = nullptr;
};
// Appends the code parts of node and everything below it, in document order
// (template contents at their place, noscript left out); quarl says whether
// node lies inside a Quarl component already. Subtrees for which skip answers
// true are left out (with the node itself).
void CollectCodeParts(const Document& doc, const html::Node* node, bool quarl, std::vector<CodePart>* out,
                      const std::function<bool(const html::Node*)>& skip = {});

}  // namespace fernwick::dataapi
