// The root <html> start tag of a served page, found by a small byte scan:
// only white space, comments, doctypes, other declarations and processing
// instructions may stand before it. A text without one is no page: the
// save, the restore and the live relay refuse it, and a page load writes no
// entity tag into it.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace fernwick::servedfront {

// Offsets of the "<" of the root "<html" and of the ">" that closes it.
struct RootTag {
  size_t start = 0;
  size_t end = 0;
  bool found = false;
};

// The root tag of text. A byte-order mark or any other text before the tag,
// a tag name that goes on after "html", an unclosed quoted value or a text
// that ends inside the tag give none.
RootTag ScanRootHtmlTag(std::string_view text);
// The offset just after the comment whose "<!--" ends right before at: its
// end is "<!-->", "<!--->", or the first "--" followed by ">" or "!>".
// -1 when the comment never ends.
long HtmlCommentEnd(std::string_view text, size_t at);
// The page with "documentetag" holding tag written first after "<html",
// every earlier copy of the attribute (any letter case, any quoting)
// removed with the white space before it. A leading byte-order mark stays;
// a page without a root tag comes back unchanged.
std::string InjectDocumentEtag(std::string page, std::string_view tag);
// What a page load writes into the root tag, in one pass over the page:
// "documentetag", then (for a non-empty token) "savetoken" and
// "fernwicktoken", each first removed in every copy; strip_app removes
// "data-wisp-app" too. A page without a root tag gets the token and loses
// the app id wherever the first <html> start tag stands, and no tag.
std::string WriteServedAttributes(std::string page, std::string_view tag, std::string_view token, bool strip_app);

}  // namespace fernwick::servedfront
