// Texts of elements and the no-data regions that rules never see.
//
// A no-data element is an element with a "no-data" or "editor-ui" attribute,
// or with a "wisp" attribute whose white-space separated words hold
// "no-data" or "editor-ui". The text of a node leaves such regions out
// (ContentText) or keeps them (TextContent). Script white space is the set of
// characters a page's script trims: U+0009-U+000D, U+0020, U+00A0, U+1680,
// U+2000-U+200A, U+2028, U+2029, U+202F, U+205F, U+3000 and U+FEFF.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "lib/html/dom.h"

namespace fernwick::dataapi {

// True for a character of script white space.
bool IsJSSpace(char32_t c);
// The text without script white space at both ends.
std::string_view TrimJS(std::string_view text);
// The text without script white space at its start.
std::string_view TrimJSLeft(std::string_view text);
// The text without script white space at its end.
std::string_view TrimJSRight(std::string_view text);

// True when the node is a no-data element.
bool IsNoData(const html::Node* node);
// True when a node below n (not n itself) is a no-data element.
bool HasNoDataDescendant(const html::Node* n);

// Every text node below n in document order (no-data regions included).
std::string TextContent(const html::Node* n);
// The text of n without no-data regions; "" when n itself is one.
std::string ContentText(const html::Node* n);
// ContentText trimmed of script white space.
std::string TrimmedText(const html::Node* n);

// The counted children of an element: its element children, without the
// no-data ones; none for a node that is no element.
std::vector<html::Node*> AdapterChildren(const html::Node* n);

}  // namespace fernwick::dataapi
