// Writing a tree back as HTML, by the standard serialisation of HTML
// fragments: void elements have no end tag; the text of script, style, xmp,
// iframe, noembed, noframes, plaintext and noscript is written as it is;
// other text escapes "&", "<", ">" and U+00A0, attribute values escape "&",
// '"' and U+00A0, always in double quotes; control characters, CR and
// noncharacters, which the parser would not read back from raw bytes, are
// written as numeric references. A `template` element is written with
// its template contents; a leading line feed of `pre`, `textarea` and
// `listing` text is doubled so that parsing eats only the added one; doctypes
// keep their public and system identifiers. So Render(Parse(x)) parses again
// to the same tree, and rendering that gives the same bytes.
#pragma once

#include <functional>
#include <string>
#include <string_view>

#include "lib/html/dom.h"

namespace html {

struct RenderOptions {
  // Nodes for which this answers true are left out with all they hold.
  std::function<bool(const Node*)> skip;
};

// The node's markup: an element with its tags, a document or fragment as its
// children, a text escaped as its parent requires.
std::string Render(const Node* node, const RenderOptions& options = {});
// The markup of the node's children (for a template element: its contents).
std::string RenderChildren(const Node* node, const RenderOptions& options = {});
// Appends the node's markup to out.
void RenderTo(std::string* out, const Node* node, const RenderOptions& options = {});

// Text escaped for element content ("&", "<", ">", U+00A0).
std::string EscapeText(std::string_view text);
// Text escaped for a double-quoted attribute value ("&", '"', U+00A0).
std::string EscapeAttribute(std::string_view value);

// True for the HTML elements that have no content and no end tag.
bool IsVoidElement(std::string_view tag);

}  // namespace html
