// The page tag of a Yjs page and the block-editor article, by byte offsets.
//
// A Yjs page holds its document in one <article data-blockeditor> and, while
// open in the editor, its page value in one live script merge="blockeditor"
// (the page tag) outside any article. The stored file never carries the page
// tag: StripPageTag cuts it out (with its line when it stands alone on it)
// and InsertPageTag puts it back before the article, indented like it, with
// the page's own line break (LF or CR LF). The two are exact inverses:
// InsertPageTag answers the page unchanged unless stripping its result gives
// back the page byte for byte. Content of template and noscript elements is
// never looked at. Each function that takes page text scans it once; the
// forms that take a PageInspection do not scan the page again.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <utility>

#include "core/history/admission/page_inspection.h"

namespace fernwick::pageadmission {

// The page tag's bytes, when the page is "yjs" with exactly one article.
bool PageTag(std::string_view page, std::string* tag);
// The page without its page tag, or the page unchanged.
std::string StripPageTag(std::string_view page);
// The page with tag placed before its one article, or the page unchanged when
// the page has block-editor tags, has no single article, or the result would
// not strip back to the page.
std::string InsertPageTag(std::string_view page, std::string_view tag);
// The data-rev of the page's one block-editor article (the last one written
// when repeated), or "".
std::string PageRev(std::string_view page);
// The single page tag outside every article and the article count.
PageTagSpan LocatePage(std::string_view page);
// The offset of the one block-editor article (-1 unless there is exactly one)
// and the number of such articles.
std::pair<ptrdiff_t, int> LocateArticle(std::string_view page);
// The same, on a page already inspected (page_inspection.h): no second scan.
bool PageTag(const PageInspection& page, std::string* tag);
std::string StripPageTag(const PageInspection& page);
std::string InsertPageTag(const PageInspection& page, std::string_view tag);
std::string PageRev(const PageInspection& page);

}  // namespace fernwick::pageadmission
