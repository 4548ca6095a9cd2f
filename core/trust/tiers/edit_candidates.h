// The code a document may have once an AI edit is in place: the page puts
// the agent's new markup where the edited element was, so each place the
// element may have stood gives one candidate page, and each candidate's
// bound code (BoundCode) is one identity the next save may carry. Places are
// found in the text (every occurrence of the element's markup as sent) and
// in the tree (every element equal to it: same tag, same attributes in any
// order, same trimmed text; for the body, the body). Trees are parsed and
// rendered by the HTML5 rules of lib/html, so a candidate is written as the
// page's own serialisation would write it. The document is parsed once;
// every candidate is rendered from that one tree.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "lib/html/dom.h"

namespace fernwick::tier {

// The distinct bound codes of the candidates that have code at all.
std::vector<std::string> ExpectedKeepCodes(std::string_view page, std::string_view element_html, std::string_view tag,
                                           std::string_view new_html);

// The first element named tag (any case) at or under node, in document order.
html::Node* FindFirstTag(html::Node* node, std::string_view tag);
// The first element of markup parsed (trimmed) as the content of a body, in
// doc; null when there is none.
html::Node* ParseSingleElement(html::Document* doc, std::string_view markup);
// Same tag (any case), the same attributes by lower-cased name with equal
// values, and equal trimmed text.
bool ElementsEquivalent(const html::Node* a, const html::Node* b);
// The text of every text node at or under node, in document order.
std::string NodeText(const html::Node* node);
// The whole document rendered with element replaced by new_html; false when
// the new markup gives nothing to put there.
bool ReplaceElementWithHTML(html::Document* doc, html::Node* element, std::string_view new_html, std::string* out);
// The whole document rendered with target replaced by the nodes; the tree
// is left as it was. False when target has no parent.
bool RenderWithReplacedNode(html::Document* doc, html::Node* target, const std::vector<html::Node*>& nodes,
                            std::string* out);

}  // namespace fernwick::tier
