// A small byte-level scanner for the markup around a page's <html> tag.
//
// It follows the HTML tokenizer's rules for the constructs that can hide a
// "<html" or "</html>" text from a byte search: comments (including the
// abrupt "<!-->" and "<!--->" forms and "--!>" endings), doctypes and other
// "<!" declarations and "<?" processing-instruction-like bogus comments (all
// ending at the next ">"), other tags (whose attribute values may be quoted),
// and the raw text of script (with its "<!--" escapes), style, xmp, iframe,
// noembed, noframes, noscript, textarea, title and plaintext. A construct the
// document never closes swallows the rest of it. Foreign content (svg, math)
// is not modelled. No tree is built; the scan stops at the first answer.
#pragma once

#include <cstddef>
#include <optional>
#include <string_view>

namespace fernwick::htmlutil {

// Offsets of a tag's "<" and of the ">" that ends it.
struct TagSpan {
  size_t open = 0;
  size_t close = 0;
};

// HTML white space: tab, line feed, form feed, carriage return and space.
bool IsHtmlSpace(char c);
// True when a and b are equal with ASCII letters compared without case.
bool EqualFoldAscii(std::string_view a, std::string_view b);

// The document's <html> start tag: the first start-tag token named "html"
// (any case) followed by white space or ">" (the self-closing "<html/" form
// does not count). Its end is the first ">" outside double and single quotes,
// quotes counting wherever they appear in the tag. nullopt when there is no
// such tag or it never ends.
std::optional<TagSpan> FindHtmlStartTag(std::string_view doc);

// The end of a tag whose ">" is found with the quote rule above, scanning
// from `from` (just past the tag name); npos when an open quote or the end of
// the document comes first.
size_t FindQuotedTagEnd(std::string_view doc, size_t from);

// The offset of the "<" of the first closing tag "</name" + white space* +
// ">" (name in any case) at or after `from`, outside comments, declarations,
// other tags and raw text; npos when there is none.
size_t FindCloseTag(std::string_view doc, size_t from, std::string_view name);

// In one scan from `from`: the first closing tag of stop, as FindCloseTag
// finds it, and the first closing tag of name before it (or before the end
// when there is no stop); npos for each one not found.
struct CloseTags {
  size_t stop = std::string_view::npos;
  size_t name = std::string_view::npos;
};
CloseTags FindCloseTags(std::string_view doc, size_t from, std::string_view name, std::string_view stop);

// The offset just past the comment that starts with "<!--" at `at`; npos when
// the comment never ends.
size_t SkipComment(std::string_view doc, size_t at);

}  // namespace fernwick::htmlutil
