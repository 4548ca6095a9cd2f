// Parsing HTML into a Document, as a browser with scripting enabled builds its
// tree: HTML, SVG and MathML elements in their namespaces, script and style
// text as the element's text, the content of `noscript` as raw text, and the
// contents of each `template` kept apart in its template_content().
//
// A leading UTF-8 byte-order mark is skipped; all source spans still count
// from the start of the input as given. HTML parsing refuses no markup; the
// only failures are inputs the parser cannot take at all (larger than 4 GiB).
#pragma once

#include <memory>
#include <string_view>
#include <vector>

#include "lib/base/error.h"
#include "lib/html/dom.h"

namespace html {

// Code of a refused parse.
inline constexpr std::string_view kTooLargeToParse = "too_large";

// Parses a whole document.
base::Result<std::unique_ptr<Document>> Parse(std::string_view input);

// Parses a whole document with the full parser alone. Parse gives the same
// tree, building plain pages faster on its own (simple_tree.h); this is for
// tests that compare the two.
base::Result<std::unique_ptr<Document>> ParseWithFullParser(std::string_view input);

// Parses input as the content of a context element (fragment parsing) and
// returns the new nodes, in order, owned by doc and not in its tree.
base::Result<std::vector<Node*>> ParseFragment(Document* doc, std::string_view input,
                                               std::string_view context_tag = "body",
                                               Namespace context_ns = Namespace::kHtml);

}  // namespace html
