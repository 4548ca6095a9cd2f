// Markup of nodes as a browser's innerHTML and outerHTML give it.
//
// Text escapes "&", "<", ">", U+00A0 (&nbsp;) and CR (&#13;); attribute values
// escape "&", '"', U+00A0 and CR and are always double-quoted. The text of
// style, script, xmp, iframe, noembed, noframes, plaintext and noscript (and
// of everything inside them) is written raw. HTML void elements have no end
// tag; a template is written with its detached contents; a doctype is
// "<!DOCTYPE name>"; comments are written as they are. While the document's
// render_skip is set, the elements it answers for are left out.
#pragma once

#include <string>
#include <string_view>

#include "core/data/rules/document.h"
#include "lib/html/dom.h"

namespace fernwick::dataapi {

// The markup of the node itself (for the document node: the whole page).
std::string OuterHTML(const Document& doc, const html::Node* node);
// As OuterHTML, for a caller that knows whether an element above node writes
// its text raw (WritesRaw).
std::string OuterHTML(const Document& doc, const html::Node* node, bool raw_above);
// True when n is an element whose text (and everything inside it) is
// written raw.
bool WritesRaw(const html::Node* n);
// The markup of the element's children (a template's contents).
std::string InnerHTML(const Document& doc, const html::Node* node);
// InnerHTML without the no-data regions inside the element; "" when the
// element itself is one.
std::string ContentInnerHTML(Document& doc, const html::Node* node);

// Appends the node's markup; raw writes text unescaped.
void RenderNode(const Document& doc, std::string* out, const html::Node* node, bool raw);
// Append text escaped for element content / for a double-quoted attribute.
void EscapeText(std::string* out, std::string_view text);
void EscapeAttribute(std::string* out, std::string_view text);

}  // namespace fernwick::dataapi
